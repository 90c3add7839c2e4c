// The settings tab: its seven rows and two switches, the screens it opens, the help link,
// and logout with each answer of the back end.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/common/Constants.hpp"
#include "app/common/DistanceWarning.hpp"
#include "app/profile/PictureCache.hpp"
#include "app/profile/SetingViewController.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/Application.hpp"
#include "ProfileTestSupport.hpp"

using namespace norvanta;
using nlohmann::json;
using platform::foundation::UserDefaults;

namespace {

// Adds a way into the settings tab and two readers for its rows to the shared profile fixture. The
// readers ask for what the screen shows, not for what is stored, so a test can hold both against
// each other.
class SettingsTest : public profiletest::ProfileTest {
protected:
    // An ASSERT inside a helper leaves only the helper: if the wrong screen is in front, the
    // failure is recorded but the calling test runs on.
    void openSettings() {
        signIn();
        ok("tap btnSetting");
        ASSERT_EQ(screenName(), "SetingViewController");
    }
    std::string title(int row) { return element("tableView[" + std::to_string(row) + "].titleLbl").value("text", ""); }
    // A row that shows no switch comes back as null, not as an object with a flag, so is_null has
    // to be asked before a value is read.
    json rowSwitch(int row) { return element("tableView[" + std::to_string(row) + "].distanceSwitch"); }
};

// The rows are known by index alone, here and in the tests below (3 deletes the account, 4 logs
// out), so this test also pins their order.
TEST_F(SettingsTest, SevenRowsWithSwitchesOnlyForTheWarningAndTheLanguage) {
    UserDefaults::standard().set(Constants::userDefaults::languagecode, "de");
    openSettings();
    // Six titles for seven rows: the loop stops before row 6, the language row, which is checked
    // through its switch alone.
    const char* german[] = {"Datenschutz", "Benachrichtigungen", "Hilfe", "Konto löschen", "Abmelden",
                            "Entfernungswarnung"};
    for (int row = 0; row < 6; ++row) EXPECT_EQ(title(row), german[row]);
    for (int row = 0; row < 5; ++row) EXPECT_TRUE(rowSwitch(row).is_null()) << row;
    // The fallback is the opposite of what is expected, false against true, so a missing flag
    // fails the check instead of slipping through.
    EXPECT_EQ(rowSwitch(5).value("on", false), true);  // nothing stored: the warning is on
    EXPECT_EQ(rowSwitch(6).value("on", false), true);  // German

    // The language: off stores "en" and the titles follow; on again stores "de".
    ok("switch tableView[6].distanceSwitch off");
    EXPECT_EQ(UserDefaults::standard().string("languageCode"), "en");
    EXPECT_EQ(element("lblSettings").value("text", ""), "SETTINGS");
    EXPECT_EQ(title(0), "Data Protection");
    EXPECT_EQ(title(4), "Logout");
    EXPECT_EQ(rowSwitch(6).value("on", true), false);
    EXPECT_TRUE(rowSwitch(3).is_null()) << "reused cells hide their switch again";
    ok("switch tableView[6].distanceSwitch on");
    EXPECT_EQ(UserDefaults::standard().string("languageCode"), "de");

    // The warning is kept per account.
    ok("switch tableView[5].distanceSwitch off");
    EXPECT_FALSE(DistanceWarning().getIsValid(me));
    // The bare account id is the key. Comparing with an optional that holds false tells a stored
    // off from nothing stored, which would read as on.
    EXPECT_EQ(UserDefaults::standard().object(me), std::optional(platform::foundation::DefaultsValue(false)));
    ok("switch tableView[5].distanceSwitch on");
    EXPECT_TRUE(DistanceWarning().getIsValid(me));

    // Tapping the switch rows themselves does nothing.
    ok("select tableView 5");
    ok("select tableView 6");
    EXPECT_EQ(screenName(), "SetingViewController");
    EXPECT_EQ(UserDefaults::standard().string("languageCode"), "de");
}

TEST_F(SettingsTest, NoLanguageStoredShowsGermanAndAChangeStoresEnglish) {
    openSettings();
    // The key goes once the screen is open, and the second tap on the tab makes the rows read the
    // store again; without it the switch could still be the one drawn before.
    UserDefaults::standard().removeObject("languageCode");
    ok("tap btnSetting");
    EXPECT_EQ(rowSwitch(6).value("on", false), true);
    ok("switch tableView[6].distanceSwitch off");
    EXPECT_EQ(UserDefaults::standard().string("languageCode"), "en");
}

TEST_F(SettingsTest, RowsOpenTheirScreensAndTheHelpPageOnlyWhenItCanBeOpened) {
    openSettings();
    ok("select tableView 0");
    EXPECT_EQ(screenName(), "DataProtectionController");
    ok("tap btnBack");
    EXPECT_EQ(screenName(), "SetingViewController");
    ok("select tableView 3");
    EXPECT_EQ(screenName(), "DeleteAccViewController");
    ok("back");
    ok("select tableView 1");
    EXPECT_NE(screenName(), "SetingViewController");  // the notification settings
    ok("back");

    auto& app = platform::ui::Application::shared();
    // The application object is shared, so the opened links are counted from where they stand, not
    // from zero.
    const auto before = app.openedLinks().size();
    ok("select tableView 2");
    ASSERT_EQ(app.openedLinks().size(), before + 1);
    EXPECT_EQ(app.openedLinks().back(), backend.hostLink() + "help");
    app.setOpenableSchemes({});
    ok("select tableView 2");
    EXPECT_EQ(app.openedLinks().size(), before + 1);
    // The schemes sit in the shared application too; an empty set left behind would outlast this
    // test.
    app.setOpenableSchemes({"http", "https", "mailto", "tel"});
}

TEST_F(SettingsTest, LogoutAsksThenClearsTheDeviceAndShowsTheStartScreen) {
    openSettings();
    // A small picture cached under its link gives the logout something to clear. The language key,
    // checked last, is the counterpart that has to survive.
    setImage(UserDefaults::standard(), std::make_shared<platform::ui::Image>(platform::graphics::Bitmap::make(2, 2)),
             "http://127.0.0.1/pic.png");
    ok("select tableView 4");
    ASSERT_TRUE(alert().is_object());
    EXPECT_EQ(alert().value("title", ""), "Abmelden");
    ok("alert NEIN");
    EXPECT_TRUE(backend.requests("logout").empty());
    EXPECT_EQ(LoginDefaults().userId(), me);

    ok("select tableView 4");
    ok("alert JA");
    // The answer comes through the back end, so the root screen changes some time after the tap,
    // and the checks below only make sense from then on.
    ASSERT_TRUE(waitUntil([&] { return rootName() != "TabsController"; }));
    ASSERT_EQ(backend.requests("logout").size(), 1u);
    EXPECT_EQ(backend.requests("logout")[0].json(), (json{{"user_id", me}}));
    EXPECT_EQ(screenName(), "MainViewController");
    // The token is emptied, not removed: an absent child would read as null and fail here.
    EXPECT_EQ(record("Users/" + me + "/device_token"), "");
    EXPECT_EQ(record("Users/" + me + "/status"), "Offline");
    EXPECT_FALSE(LoginDefaults().userId());
    EXPECT_FALSE(storedRegisterStatus());
    waitForPictureCacheWrites();
    EXPECT_FALSE(UserDefaults::standard().hasKey("http://127.0.0.1/pic.png"));
    EXPECT_TRUE(UserDefaults::standard().hasKey("languageCode"));
}

// Each answer ends in one of three ways: signed out, an alert that leads away from the tabs with
// the stored values kept, or nothing to be seen. "refused" and "unknown user" carry the same
// status "0", so the message alone parts them.
TEST_F(SettingsTest, LogoutAnswers) {
    struct Case {
        const char* name;
        std::optional<json> reply;  // none: the back end cannot be reached
        bool signsOut;
        bool alertWithStartScreen;
    };
    const Case cases[] = {
        {"confirmed", json{{"status", "1"}, {"message", "Logout"}}, true, false},
        {"refused", json{{"status", "0"}, {"message", "No"}}, false, false},
        {"no status", json{{"message", "?"}}, false, false},
        {"unknown user", json{{"status", "0"}, {"message", "User does not exist"}}, false, true},
        {"offline", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply) {
            // Restarting on the same port keeps the address the app already uses valid. It matters
            // only when a case with a reply follows the offline one.
            if (!backend.isRunning()) {
                ASSERT_TRUE(backend.start("127.0.0.1", backend.port()));
            }
            backend.reply("logout", reply(*c.reply));
        } else {
            backend.stop();
        }
        // A round that signs out clears the id and the register status, so both are stored anew;
        // otherwise "refused" would start from what "confirmed" left.
        LoginDefaults().setUserId(me);
        storeRegisterStatus(RegisterStatus::success);
        signIn();
        ok("tap btnSetting");
        const auto sent = backend.requests("logout").size();
        ok("select tableView 4");
        ok("alert JA");
        if (c.signsOut) {
            ASSERT_TRUE(waitUntil([&] { return rootName() != "TabsController"; }));
            EXPECT_FALSE(LoginDefaults().userId());
            EXPECT_FALSE(storedRegisterStatus());
        } else if (c.alertWithStartScreen) {
            ASSERT_TRUE(waitForAlert());
            // The expected title is itself empty, so the fallback is a dash; with an empty
            // fallback a missing title would pass.
            EXPECT_EQ(alert().value("title", "-"), "");
            EXPECT_EQ(alert().value("message", ""), "User does not exist");
            ok("alert Ok");
            EXPECT_NE(rootName(), "TabsController");
            EXPECT_EQ(LoginDefaults().userId(), me) << "the stored values stay";
            EXPECT_TRUE(storedRegisterStatus());
        } else {
            ASSERT_TRUE(waitForRequests("logout", sent + 1));
            // The reply has arrived; give its handling time to run (nothing shows it).
            for (int i = 0; i < 30; ++i) {
                // Thirty turns of 10 ms give the reply at least 300 ms. What follows must not
                // happen, so there is no condition to wait for.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                settle();
            }
            EXPECT_EQ(rootName(), "TabsController");
            EXPECT_EQ(LoginDefaults().userId(), me);
            EXPECT_TRUE(alert().is_null());
        }
        backend.clearScripts();
    }
}

}  // namespace
