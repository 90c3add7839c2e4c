/*
 * Drives the notification settings screen and checks that three things agree: the user's database
 * record, the in-memory flags of NotificationAlert and the switches on the screen. open() prepares
 * the first two and shows the screen; text commands or direct handler calls then change a switch,
 * settle() runs what follows, and rows() reads the table back. The light colour takes another
 * path, as it is stored in LoginDefaults and not in the record. The last test only checks that the
 * texts exist in both languages.
 */
#include "app/notifications/NotificationController.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "NotificationTestSupport.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/RadioButton.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/CommandInterpreter.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/Window.hpp"

using nlohmann::json;
using namespace norvanta;
using platform::database::Database;
using platform::database::DatabaseTestHooks;
using platform::ui::Application;

namespace {

const json kDefault = {{"noti_status", "online"}, {"tone", "on"}, {"vibrate", "on"}, {"message", "on"}};
// What the screen writes once its master goes off: all four values, not just "noti_status".
const json kAllOff = {{"noti_status", "offline"}, {"tone", "off"}, {"vibrate", "off"}, {"message", "off"}};

class NotificationControllerTest : public testsupport::NotificationHarness {
protected:
    // Screens have to be registered before open() can look one up by its identifier. User 7 is the
    // one whose record open() writes and record() reads.
    NotificationControllerTest() {
        registerScreens();
        LoginDefaults().setUserId("7");
    }

    // The signed-in user's record and the in-memory copy's master and message flags, then the
    // screen on a navigation stack in the key window, as the settings list pushes it.
    void open(const json& record, bool master, bool push) {
        // A null record writes nothing, so a second open() in the same test finds whatever the
        // screen left in the database.
        if (!record.is_null()) Database::database().reference("Notifications/7").setValue(record);
        auto& alert = NotificationAlert::sharedInstance();
        alert.customNotification = master;
        alert.pushNotification = push;
        screen = std::dynamic_pointer_cast<NotificationController>(
            NavigationHelper::shared().viewController(VCIdentifier::notification, StoryboardName::tabBar));
        ASSERT_TRUE(screen);
        window->setRootViewController(platform::ui::NavigationController::withRoot(screen));
        window->makeKeyAndVisible();
        settle();
    }
    // Lays the window out (the table asks for its rows), then runs what that started.
    void settle() {
        window->layoutIfNeeded();
        runUntilIdle();
        // The clock moves a second between the two runs, so work that falls due within that second
        // is done too.
        advance(1);
        runUntilIdle();
    }
    // The result is kept from before settle(), so its message describes the command itself. ok()
    // is the form for commands that must succeed; it reports a refusal but lets the test go on.
    platform::ui::CommandInterpreter::Result run(const std::string& line) {
        auto result = commands.execute(line);
        settle();
        return result;
    }
    void ok(const std::string& line) {
        auto result = run(line);
        EXPECT_TRUE(result.ok) << line << ": " << result.message;
    }
    // Looks the element up in a fresh dump of what is shown. Null means it is not on display,
    // which is how the tests check that a view is hidden or closed.
    json element(const std::string& id) {
        auto shown = json::parse(commands.execute("show json").message);
        for (const auto& e : shown["elements"])
            if (e.value("id", "") == id) return e;
        return nullptr;
    }
    // A missing key or a value that is not a boolean counts as false.
    static bool state(const json& e, const char* key) {
        return e.is_object() && e.contains(key) && e[key].is_boolean() && e[key].get<bool>();
    }
    // Each row switch's on state and whether it takes touches ("-" for the light row).
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        // Row 0 is the master, 1 the tone, 2 vibration, 3 the light, which has a button instead of
        // a switch, and 4 the message.
        for (int row = 0; row < 5; ++row) {
            auto e = element("tableView[" + std::to_string(row) + "].switchToggle");
            if (e.is_null()) {
                out.push_back("-");
                continue;
            }
            // Without a "touches" entry the switch counts as usable. For example, "on" false with
            // "touches" false gives "off/locked", and "on" false alone gives "off".
            bool touches = !e.contains("touches") || state(e, "touches");
            out.push_back(std::string(state(e, "on") ? "on" : "off") + (touches ? "" : "/locked"));
        }
        return out;
    }
    json record() { return DatabaseTestHooks::dump("Notifications/7"); }
    std::string lightButtonColour() { return screen->btnLight->backgroundColor->hexString(); }

    std::shared_ptr<platform::ui::Window> window = std::make_shared<platform::ui::Window>();
    platform::ui::CommandInterpreter commands;
    // Replaced by each open(), so after a second one the tests look at the new screen.
    std::shared_ptr<NotificationController> screen;
};

using Rows = std::vector<std::string>;

}  // namespace

// The record says on throughout while the copy's master is off, and the rows follow the copy. This
// is the state in which only the master row can be switched.
TEST_F(NotificationControllerTest, OpeningWithTheMasterOffShowsEveryRowOffAndReadsNothing) {
    open(kDefault, false, true);
    EXPECT_EQ(rows(), (Rows{"off", "off/locked", "off/locked", "-", "off/locked"}));
    EXPECT_TRUE(element("LightView").is_null());
    EXPECT_TRUE(element("MessageNotificationsView").is_null());
    EXPECT_FALSE(screen->customToggle->isOn());
    EXPECT_EQ(screen->toggleValue, "offline");
    EXPECT_FALSE(screen->messageToggle->isUserInteractionEnabled);
    // The message switch follows the copy's message flag.
    EXPECT_TRUE(screen->messageToggle->isOn());
    // Still empty although the record holds "on": with the master off, the rows did not read their
    // values.
    EXPECT_EQ(screen->toneSetting, "");
    EXPECT_EQ(screen->messageSetting, "");
    EXPECT_EQ(element("tableView[0].titleLbl").value("text", ""), "Use Custom Notification");
    EXPECT_EQ(element("tableView[4].titleLbl").value("text", ""), "Message in push notifications");
    EXPECT_FALSE(element("bannerView").is_null());
}

TEST_F(NotificationControllerTest, OpeningWithTheMasterOnShowsTheRecordsRowsAndTheLightColour) {
    open({{"noti_status", "online"}, {"tone", "on"}, {"vibrate", "off"}, {"message", "on"}}, true, true);
    EXPECT_EQ(rows(), (Rows{"on", "on", "off", "-", "on"}));
    EXPECT_EQ(screen->toneSetting, "on");
    EXPECT_EQ(screen->vibrateSetting, "off");
    EXPECT_EQ(screen->messageSetting, "on");
    EXPECT_FALSE(element("LightView").is_null());
    EXPECT_TRUE(state(element("messageToggle"), "on"));
    // Nothing stored: green, on the light button and the "Light" row.
    EXPECT_EQ(lightButtonColour(), "#008000");
    auto rowButton = screen->tableView->cellForRow({0, 3});
    EXPECT_EQ(std::dynamic_pointer_cast<SettingCell>(rowButton)->btnColor->backgroundColor->hexString(), "#008000");
    // Opening writes nothing.
    EXPECT_EQ(record(), (json{{"noti_status", "online"}, {"tone", "on"}, {"vibrate", "off"}, {"message", "on"}}));
}

// "tone" is missing and "vibrate" is a number. Both rows must be set to off explicitly, since a
// reused cell may still carry the on state of the row it showed before.
TEST_F(NotificationControllerTest, ARowsMissingOrNonTextChildShowsOffEvenInAReusedCell) {
    open({{"noti_status", "online"}, {"vibrate", 1}, {"message", "on"}}, true, true);
    EXPECT_EQ(rows(), (Rows{"on", "off", "off", "-", "on"}));
    EXPECT_EQ(screen->toneSetting, "");
    EXPECT_EQ(screen->vibrateSetting, "");
}

// A single option cannot be switched off from its row: doing so takes the master down and writes
// the whole record off. The separate vibrateToggle, tested further down, changes only its own
// value.
TEST_F(NotificationControllerTest, TurningOneRowOffWritesEveryOptionOffAndTheScreenShowsIt) {
    open(kDefault, true, true);
    ASSERT_EQ(rows(), (Rows{"on", "on", "on", "-", "on"}));
    ok("switch tableView[2].switchToggle off");
    EXPECT_EQ(record(), kAllOff);
    EXPECT_EQ(screen->toggleValue, "offline");
    // The other rows no longer pretend to be on; only the master row can be switched.
    EXPECT_EQ(rows(), (Rows{"off", "off/locked", "off/locked", "-", "off/locked"}));
    EXPECT_TRUE(element("LightView").is_null());
    // The copy agrees, so the screen opens the same way next time.
    const auto& alert = NotificationAlert::sharedInstance();
    EXPECT_FALSE(alert.customNotification || alert.notigicationTone || alert.vibrate || alert.pushNotification);
    // Null keeps the record just written, and the copy's own flags are passed back in, so this
    // opens the screen from exactly what it left behind.
    open(json(), alert.customNotification, alert.pushNotification);
    EXPECT_EQ(rows(), (Rows{"off", "off/locked", "off/locked", "-", "off/locked"}));
}

// Each write reloads the rows, which read the record again; meanwhile they show what the screen
// wrote, so a switch turned at once after another acts on what it shows.
TEST_F(NotificationControllerTest, RowsReloadedAfterAWriteShowItBeforeTheirReadsAnswer) {
    open(kDefault, true, true);
    auto& client = Database::database();
    // Held only after open(), so the first reads are answered and the rows start from the record's
    // values.
    DatabaseTestHooks::holdDelivery(client);
    ok("switch messageToggle off");
    // The reload's reads are waiting, so the rows below can only be showing what the screen itself
    // wrote.
    EXPECT_GT(DatabaseTestHooks::heldCount(client), 0u);
    EXPECT_EQ(rows(), (Rows{"on", "on", "on", "-", "off"}));
    // The message confirms that the row's switch really moved from on to off. Only answers are
    // held back, not writes, so the record can be checked before the release.
    auto result = run("switch tableView[2].switchToggle off");
    EXPECT_EQ(result.message, "switched switchToggle off");
    EXPECT_EQ(record(), kAllOff);
    // The answers to reads made before the second write arrive now as well; they must not turn any
    // row back on.
    DatabaseTestHooks::releaseDelivery(client);
    settle();
    EXPECT_EQ(rows(), (Rows{"off", "off/locked", "off/locked", "-", "off/locked"}));
}

// With the master off nothing was read, so the screen holds empty texts for the other three and
// writes those along with "online". The master switch outside the table behaves differently and
// writes "on" for all of them.
TEST_F(NotificationControllerTest, TheMasterRowOnAfterOpeningOffWritesTheUnreadRowsEmpty) {
    open(kAllOff, false, false);
    ok("switch tableView[0].switchToggle on");
    EXPECT_EQ(record(), (json{{"noti_status", "online"}, {"tone", ""}, {"vibrate", ""}, {"message", ""}}));
    EXPECT_EQ(screen->toggleValue, "online");
    // The rows show the record: on as a master, the three empty values off but switchable.
    EXPECT_EQ(rows(), (Rows{"on", "off", "off", "-", "off"}));
    // The copy holds what the record holds, so the screen opens the same way next time.
    const auto& alert = NotificationAlert::sharedInstance();
    EXPECT_TRUE(alert.customNotification);
    EXPECT_FALSE(alert.notigicationTone || alert.vibrate || alert.pushNotification);
    // One more row adds only its own value; the other two go out again as the empty texts the
    // screen holds.
    ok("switch tableView[1].switchToggle on");
    EXPECT_EQ(record(), (json{{"noti_status", "online"}, {"tone", "on"}, {"vibrate", ""}, {"message", ""}}));
    EXPECT_EQ(rows(), (Rows{"on", "on", "off", "-", "off"}));
    EXPECT_TRUE(alert.notigicationTone);
}

TEST_F(NotificationControllerTest, TheSeparateSwitchesChangeOneValueAndOneFlag) {
    open(kDefault, true, true);
    auto& alert = NotificationAlert::sharedInstance();
    auto& app = Application::shared();
    // Vibration off while the master is on.
    screen->vibrateToggle->setOn(false);
    // The handler is called directly with the switch that was just set. Compared with turning off
    // the vibration row, only "vibrate" changes and the master stays online.
    screen->vibrateToggleChanged(*screen->vibrateToggle);
    settle();
    EXPECT_EQ(record(), (json{{"noti_status", "online"}, {"tone", "on"}, {"vibrate", "off"}, {"message", "on"}}));
    EXPECT_FALSE(alert.vibrate);
    EXPECT_FALSE(app.isRegisteredForRemoteNotifications());
    EXPECT_EQ(rows(), (Rows{"on", "on", "off", "-", "on"}));

    // The message switch, as a user flips it.
    ok("switch messageToggle off");
    EXPECT_EQ(record()["message"], "off");
    EXPECT_FALSE(alert.pushNotification);
    ok("switch messageToggle on");
    EXPECT_EQ(record()["message"], "on");
    EXPECT_TRUE(alert.pushNotification);
}

TEST_F(NotificationControllerTest, TheToneSwitchOnWhileOfflineWritesOnlineButKeepsTheScreensMaster) {
    open(kAllOff, false, false);
    screen->notificationToggle->setOn(true);
    screen->notificationToggleChanged(*screen->notificationToggle);
    settle();
    EXPECT_EQ(record(), (json{{"noti_status", "online"}, {"tone", "on"}, {"vibrate", ""}, {"message", ""}}));
    // The record now says "online", but the screen's own master value has not moved.
    EXPECT_EQ(screen->toggleValue, "offline");
    EXPECT_TRUE(NotificationAlert::sharedInstance().notigicationTone);
    screen->vibrateToggle->setOn(false);
    screen->vibrateToggleChanged(*screen->vibrateToggle);
    settle();
    // Each write sends the screen's master value along, which is still "offline", so the vibration
    // change puts the record back to offline.
    EXPECT_EQ(record()["noti_status"], "offline");
}

// Off and on both write all four values. Switching on gives the full default record and not the
// values from before the switch-off, and the copy and the separate message switch move with it.
TEST_F(NotificationControllerTest, TheMasterSwitchWritesEverythingAndMovesTheCopy) {
    open(kDefault, true, true);
    auto& alert = NotificationAlert::sharedInstance();
    screen->customToggle->setOn(false);
    screen->mainToggleChanged(*screen->customToggle);
    settle();
    EXPECT_EQ(record(), kAllOff);
    EXPECT_FALSE(alert.customNotification);
    EXPECT_FALSE(alert.pushNotification);
    EXPECT_FALSE(Application::shared().isRegisteredForRemoteNotifications());
    EXPECT_TRUE(element("MessageNotificationsView").is_null());
    EXPECT_FALSE(screen->messageToggle->isOn());
    EXPECT_EQ(rows(), (Rows{"off", "off/locked", "off/locked", "-", "off/locked"}));

    screen->customToggle->setOn(true);
    screen->mainToggleChanged(*screen->customToggle);
    settle();
    EXPECT_EQ(record(), kDefault);
    EXPECT_TRUE(alert.customNotification && alert.notigicationTone && alert.vibrate && alert.pushNotification);
    EXPECT_TRUE(screen->messageToggle->isOn());
    EXPECT_TRUE(screen->messageToggle->isUserInteractionEnabled);
    EXPECT_EQ(rows(), (Rows{"on", "on", "on", "-", "on"}));
}

// A tap on a colour stores it and repaints the button at once, without waiting for OK. The indexes
// seen here are 0 for green, 1 for red, 2 for blue and 4 for cyan.
TEST_F(NotificationControllerTest, TheLightColourChooserStoresEachChoiceAndOnlyOnTheDevice) {
    open(kDefault, true, true);
    ok("tap btnLight");
    ASSERT_TRUE(screen->popup);
    // With nothing stored the index is 0, so the chooser opens with green selected.
    EXPECT_TRUE(screen->popup->btngreen->isSelected());
    EXPECT_EQ(screen->popup->selctedLedColourIndex, 0);
    ok("tap btnred");
    EXPECT_EQ(LoginDefaults().ledColour(), 1);
    EXPECT_EQ(lightButtonColour(), "#FF0000");
    EXPECT_TRUE(screen->popup->btnred->isSelected());
    EXPECT_FALSE(screen->popup->btngreen->isSelected());
    ok("tap btnblue");
    EXPECT_EQ(LoginDefaults().ledColour(), 2);
    EXPECT_EQ(lightButtonColour(), "#0000FF");
    EXPECT_FALSE(screen->popup->btnred->isSelected());
    // Cancel closes the chooser but takes nothing back: blue was stored by its tap.
    ok("tap btnCancel");
    EXPECT_TRUE(element("ColorView").is_null());
    EXPECT_EQ(LoginDefaults().ledColour(), 2);

    // From the "Light" row: the stored colour is preselected; tapping it again deselects it,
    // reports nothing, and OK leaves the stored colour as it was.
    ok("tap tableView[3].btnColor");
    ASSERT_TRUE(screen->popup);
    EXPECT_TRUE(screen->popup->btnblue->isSelected());
    ok("tap btnblue");
    EXPECT_FALSE(screen->popup->btnblue->isSelected());
    ok("tap btnOk");
    EXPECT_TRUE(element("ColorView").is_null());
    EXPECT_EQ(LoginDefaults().ledColour(), 2);

    ok("tap btnLight");
    ok("tap btncyan");
    ok("tap btnOk");
    EXPECT_EQ(LoginDefaults().ledColour(), 4);
    EXPECT_EQ(lightButtonColour(), "#00FFFF");
    // The table row has a button of its own, which must follow the new colour just as the separate
    // one does.
    EXPECT_EQ(std::dynamic_pointer_cast<SettingCell>(screen->tableView->cellForRow({0, 3}))->btnColor->backgroundColor->hexString(),
              "#00FFFF");
    EXPECT_EQ(record(), kDefault);  // the colour never reaches the record
}

// Green is only what is shown in place of an unusable index. A stored 0 would also select the
// green button, whereas here no checked button is selected, and opening and cancelling leave the
// stored number untouched.
TEST_F(NotificationControllerTest, AStoredColourIndexOutOfRangeShowsGreenAndSelectsNothing) {
    for (std::int64_t stored : {7, -1, 1000000}) {
        SCOPED_TRACE(stored);
        LoginDefaults().setLedColour(stored);
        open(kDefault, true, true);
        EXPECT_EQ(lightButtonColour(), "#008000");
        ok("tap btnLight");
        ASSERT_TRUE(screen->popup);
        for (const auto& b : {screen->popup->btngreen, screen->popup->btnred, screen->popup->btnwhite})
            EXPECT_FALSE(b->isSelected());
        ok("tap btnCancel");
        EXPECT_EQ(LoginDefaults().ledColour(), stored);
    }
}

TEST_F(NotificationControllerTest, ALateRowReadDoesNotSetTheSwitchOfTheRowItsCellNowShows) {
    // One row fits: the cell that showed "Notification tone" is reused for "Message in push
    // notifications" while the tone's read is still under way.
    open({{"noti_status", "online"}, {"tone", "on"}, {"vibrate", "on"}, {"message", "off"}}, true, true);
    screen->tableView->setFrame({0, 120, 320, 50});
    screen->tableView->layoutIfNeeded();
    auto& client = Database::database();
    // Held after the screen has opened, so the count below covers only the two reads started by
    // scrolling, one for the tone row and one for the message row.
    DatabaseTestHooks::holdDelivery(client);
    screen->tableView->scrollToRow({0, 1}, platform::ui::TableView::ScrollPosition::top, false);
    screen->tableView->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<SettingCell>(screen->tableView->cellForRow({0, 1}));
    ASSERT_TRUE(cell);
    screen->tableView->scrollToRow({0, 4}, platform::ui::TableView::ScrollPosition::top, false);
    screen->tableView->layoutIfNeeded();
    // The test depends on this reuse: with two different cells the late answer could not reach the
    // wrong switch.
    ASSERT_EQ(screen->tableView->cellForRow({0, 4}), cell);
    ASSERT_EQ(DatabaseTestHooks::heldCount(client), 2u);
    // The message answer first, then the late tone answer.
    DatabaseTestHooks::releaseDeliveryReversed(client);
    settle();
    // The tone's "on" arrives last and would turn this switch on if it were applied to the cell
    // without checking which row it now shows. The message value "off" has to stand.
    EXPECT_FALSE(cell->switchToggle->isOn());
    EXPECT_EQ(screen->toneSetting, "on");
    EXPECT_EQ(screen->messageSetting, "off");
}

// Without a user there is no record to refer to, so switching a row must not fail and must not
// write. The colour is still stored, as it belongs to the device.
TEST_F(NotificationControllerTest, WithoutASignedInUserNothingIsWritten) {
    LoginDefaults().setUserId(std::nullopt);
    open(json(), true, true);
    EXPECT_FALSE(screen->notificationRef.has_value());
    ok("switch tableView[1].switchToggle off");
    ok("tap btnLight");
    ok("tap btnmagenta");
    EXPECT_EQ(LoginDefaults().ledColour(), 5);
    // Dumps the parent of all the records, so a write under any other id would show up too.
    EXPECT_TRUE(DatabaseTestHooks::dump("Notifications").is_null());
}

// Here the screen is pushed on top of a root, because open() makes it the root itself and would
// leave Back nothing to return to.
TEST_F(NotificationControllerTest, BackPopsTheScreen) {
    auto root = std::make_shared<platform::ui::ViewController>();
    auto nav = platform::ui::NavigationController::withRoot(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(NavigationHelper::shared().viewController(VCIdentifier::notification, StoryboardName::tabBar),
                            false);
    settle();
    ok("tap btnBack");
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// The second argument of localizedString comes back when a key is absent, so "<missing>" marks a
// gap in that language's table. A missing table ends the test, while missing keys are all
// reported, each with its language. A text added to these screens needs an entry in this list and
// in both tables.
TEST(NotificationTexts, EveryTextTheseScreensShowIsInBothLanguageTables) {
    const std::vector<std::string> keys = {
        "Notification settings", "Back", "Use Custom Notification", "Notification tone", "Vibrate", "Light",
        "Message in push notifications", "Light colour", "Green", "Red", "Blue", "Orange", "Cyan", "Magenta",
        "White", "OK", "Cancel"};
    const auto main = platform::foundation::Bundle::main().path();
    for (const char* language : {"de.lproj", "en.lproj"}) {
        auto bundle = platform::foundation::Bundle::open(main / language);
        ASSERT_TRUE(bundle) << language;
        for (const auto& key : keys)
            EXPECT_NE(bundle->localizedString(key, "<missing>"), "<missing>") << language << ": " << key;
    }
}
