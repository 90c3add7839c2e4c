#include <stdlib.h>

#include <fstream>

#include "platform/foundation/DeploymentSettings.hpp"
#include "support/Harness.hpp"

using namespace platform::foundation;

class DeploymentSettingsTest : public testsupport::Harness {};

TEST_F(DeploymentSettingsTest, LaterSourcesWin) {
    auto& settings = DeploymentSettings::current();
    auto file = dataFolder() / "extra.json";
    std::ofstream(file) << R"({"backendBaseLink": "http://file/", "webSiteLink": "http://site/", "n": 5})";
    ASSERT_TRUE(settings.loadFile(file.string()));
    EXPECT_EQ(settings.value("webSiteLink"), "http://site/");
    EXPECT_FALSE(settings.find("n"));  // only texts count
    ::setenv("NORVANTA_BACKENDBASELINK", "http://env/", 1);
    EXPECT_EQ(settings.value("backendBaseLink"), "http://env/");
    settings.set("backendBaseLink", "http://option/");
    EXPECT_EQ(settings.value("backendBaseLink"), "http://option/");
    ::unsetenv("NORVANTA_BACKENDBASELINK");
    EXPECT_EQ(settings.value("missing", "fallback"), "fallback");
    EXPECT_FALSE(settings.loadFile((dataFolder() / "none.json").string()));
}
