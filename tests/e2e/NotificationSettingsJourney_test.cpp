// The notification settings, through the built executable and the development back end as a
// user would reach them: from the settings list, one kind of notification switched off and the
// light colour chosen, each kept across a restart; the realtime record (the data folder's
// database file, this process's tree) holds exactly the switched-off kind.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/AppSession.hpp"
#include "support/ChildProcess.hpp"
#include "support/Harness.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND)

using e2e::Session;
using nlohmann::json;
using testsupport::ChildProcess;

namespace {

class NotificationSettingsJourneyTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_ = e2e::startDevBackend(data.path() / "backend", true);
        ASSERT_FALSE(backend_.link.empty()) << backend_.process->errorOutput();
    }
    json readFile(const std::filesystem::path& file) const {
        std::ifstream in(file);
        return json::parse(in, nullptr, false);
    }
    std::string annasId() const {
        auto accounts = readFile(data.path() / "backend" / "devbackend.json");
        for (const auto& account : accounts.value("accounts", json::array()))
            if (account.value("email", "") == "anna@example.org") return account.value("id", "");
        return "";
    }
    // Anna's record as the data folder's database file holds it after a launch has ended.
    json storedRecord() const {
        auto tree = readFile(data.path() / "app" / "realtime-database.json");
        auto id = annasId();
        if (!tree.is_object() || id.empty()) return nullptr;
        auto pointer = json::json_pointer("/Notifications/" + id);
        return tree.contains(pointer) ? tree[pointer] : json(nullptr);
    }
    // From the signed-in part to the notification settings, their rows read from the record.
    static void openNotificationSettings(Session& s) {
        ASSERT_TRUE(s.waitFor([](const json& shown) {
            return !shown.value("stack", json::array()).empty() && shown["stack"][0] == "TabsController";
        }));
        s.ok("tap btnSetting");
        ASSERT_TRUE(s.waitForScreen("SetingViewController"));
        EXPECT_EQ(s.text("tableView[1].titleLbl"), "Benachrichtigungen");
        s.ok("select tableView 1");
        ASSERT_TRUE(s.waitForScreen("NotificationController"));
        ASSERT_TRUE(s.settle());
        EXPECT_TRUE(on(s, "tableView[0].switchToggle")) << "the master switch is on";
    }
    static bool on(const Session& s, const std::string& id) {
        auto e = s.element(id);
        return e.is_object() && e.value("on", false);
    }
    static bool selected(const Session& s, const std::string& id) {
        auto e = s.element(id);
        return e.is_object() && e.value("selected", false);
    }

    testsupport::TempFolder data;
    e2e::StartedService backend_;
};

}  // namespace

TEST_F(NotificationSettingsJourneyTest, ASwitchedOffKindAndTheLightColourOutlastRestarts) {
    const json allOn = {{"noti_status", "online"}, {"tone", "on"}, {"vibrate", "on"}, {"message", "on"}};
    {
        Session s(backend_.link, data.path() / "app");
        ASSERT_TRUE(s.waitForScreen("MainViewController"));
        s.ok("tap btnLogin");
        ASSERT_TRUE(s.waitForScreen("LoginViewController"));
        s.ok("type tfEmail anna@example.org");
        s.ok("type tfPassword walkies");
        s.ok("tap btnLogin");
        openNotificationSettings(s);
        EXPECT_TRUE(on(s, "messageToggle"));
        for (int row : {0, 1, 2, 4}) EXPECT_TRUE(on(s, "tableView[" + std::to_string(row) + "].switchToggle")) << row;

        // Chat messages are no longer pushed to Anna; nothing else changes.
        s.ok("switch messageToggle off");
        ASSERT_TRUE(s.settle());
        EXPECT_FALSE(on(s, "messageToggle"));
        EXPECT_EQ(s.quit(), 0);
    }
    json messageOff = allOn;
    messageOff["message"] = "off";
    EXPECT_EQ(storedRecord(), messageOff);

    {
        Session s(backend_.link, data.path() / "app");
        openNotificationSettings(s);
        EXPECT_FALSE(on(s, "messageToggle"));
        EXPECT_FALSE(on(s, "tableView[4].switchToggle"));
        for (int row : {0, 1, 2}) EXPECT_TRUE(on(s, "tableView[" + std::to_string(row) + "].switchToggle")) << row;

        // The light colour: green until another is chosen; red, then OK.
        s.ok("tap btnLight");
        ASSERT_TRUE(s.settle());
        ASSERT_TRUE(s.element("ColorView").is_object());
        EXPECT_TRUE(selected(s, "btngreen"));
        s.ok("tap btnred");
        s.ok("tap btnOk");
        ASSERT_TRUE(s.waitFor([&](const json&) { return !s.element("ColorView").is_object(); }));  // animated out
        EXPECT_EQ(s.quit(), 0);
    }
    EXPECT_EQ(readFile(data.path() / "app" / "defaults.json").value("LedColour", -1), 1);

    Session s(backend_.link, data.path() / "app");
    openNotificationSettings(s);
    s.ok("tap btnLight");
    ASSERT_TRUE(s.settle());
    EXPECT_TRUE(selected(s, "btnred"));
    EXPECT_FALSE(selected(s, "btngreen"));
    s.ok("tap btnCancel");
    EXPECT_FALSE(on(s, "messageToggle"));
    EXPECT_EQ(s.quit(), 0);
    EXPECT_EQ(storedRecord(), messageOff) << "the colour stays on the device";
}

#endif
