/*
 * Checks which source of a setting wins and which values each key accepts. The first test takes
 * one key of the shared settings through a file, the environment and an explicit set, expecting
 * each later source to replace the one before. The second runs a table of keys and values through
 * the static refusal check, which returns nothing for an accepted value and a message otherwise,
 * then puts the bundled settings file through it.
 */
#include <stdlib.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/DeploymentSettings.hpp"
#include "support/Harness.hpp"

using namespace platform::foundation;

class DeploymentSettingsTest : public testsupport::Harness {};

TEST_F(DeploymentSettingsTest, LaterSourcesWin) {
    auto& settings = DeploymentSettings::current();
    auto file = dataFolder() / "extra.json";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before loadFile reads it.
    std::ofstream(file) << R"({"backendBaseLink": "http://file/", "webSiteLink": "http://site/", "n": 5})";
    ASSERT_TRUE(settings.loadFile(file.string()));
    EXPECT_EQ(settings.value("webSiteLink"), "http://site/");
    EXPECT_FALSE(settings.find("n"));  // only texts count
    ::setenv("NORVANTA_BACKENDBASELINK", "http://env/", 1);
    // The variable was set after the file was loaded, so this passes only if the environment is
    // consulted later than the load.
    EXPECT_EQ(settings.value("backendBaseLink"), "http://env/");
    settings.set("backendBaseLink", "http://option/");
    // The variable is still set here, which shows that an explicit set outranks it.
    EXPECT_EQ(settings.value("backendBaseLink"), "http://option/");
    ::unsetenv("NORVANTA_BACKENDBASELINK");
    EXPECT_EQ(settings.value("missing", "fallback"), "fallback");
    EXPECT_FALSE(settings.loadFile((dataFolder() / "none.json").string()));
}

TEST(DeploymentSettingsCheck, EachKeyTakesItsKindOfValue) {
    struct Case {
        const char* key;
        const char* value;
        bool taken;
    };
    // The rows sit on the edges: a fraction is fine for seconds but not for bytes, fifteen nines
    // pass where one more is refused, and only some keys may be empty.
    for (const Case& c : {Case{"backendBaseLink", "http://127.0.0.1:8080/api/", true},
                          Case{"backendBaseLink", "https://api.example.org", true},
                          Case{"backendBaseLink", "notalink", false},
                          Case{"backendBaseLink", "", false},
                          Case{"backendBaseLink", "http://", false},
                          Case{"backendBaseLink", "http://:80/", false},
                          Case{"backendBaseLink", "http://host:0/", false},
                          Case{"backendBaseLink", "http://host:99999/", false},
                          Case{"backendBaseLink", "http://host:8080x/", false},
                          Case{"backendBaseLink", "http://two words/", false},
                          Case{"databaseLink", "", true},
                          Case{"databaseLink", "ftp://127.0.0.1/", false},
                          Case{"requestTimeoutSeconds", "2.5", true},
                          Case{"requestTimeoutSeconds", "0", false},
                          Case{"requestTimeoutSeconds", "abc", false},
                          Case{"requestTimeoutSeconds", "inf", false},
                          Case{"requestTimeoutSeconds", "30s", false},
                          Case{"maxReplyBytes", "67108864", true},
                          Case{"maxReplyBytes", "999999999999999", true},
                          Case{"maxReplyBytes", "1000000000000000", false},
                          Case{"maxReplyBytes", "-5", false},
                          Case{"maxReplyBytes", "000", false},
                          Case{"maxReplyBytes", "1.5", false},
                          Case{"oneSignalID", "", true},
                          Case{"unknownKey", "1", false}}) {
        auto refusal = DeploymentSettings::refusal(c.key, c.value);
        EXPECT_EQ(!refusal, c.taken) << c.key << "=" << c.value;
        if (refusal) {
            // Position 0 means the message starts with the key, or with "unknown setting" for a
            // key that does not exist.
            EXPECT_EQ(refusal->find(c.key == std::string("unknownKey") ? "unknown setting" : c.key), 0u) << *refusal;
        }
    }
    // What the bundle's own file sets passes the same check.
    auto file = Bundle::main().pathForResource("settings", "json");
    ASSERT_TRUE(file);
    std::ifstream in(*file);
    auto bundled = nlohmann::json::parse(in);
    // get<std::string> throws on anything but a text, so a bare number in the bundled file fails
    // the test too.
    for (auto it = bundled.begin(); it != bundled.end(); ++it)
        EXPECT_FALSE(DeploymentSettings::refusal(it.key(), it.value().get<std::string>())) << it.key();
}
