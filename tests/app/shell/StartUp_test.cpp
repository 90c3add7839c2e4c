// Launch: the order of the start-up steps, what each service is given, the first screen for
// each stored registration status, the language default and the location start.
#include <gtest/gtest.h>

#include "app/common/Constants.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/YBHud.hpp"
#include "platform/runtime/CallTrace.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/ads/MobileAds.hpp"
#include "platform/services/crash/CrashReporting.hpp"
#include "platform/services/keyboard/KeyboardManager.hpp"
#include "platform/services/location/LocationManager.hpp"
#include "platform/services/places/PlacesClient.hpp"
#include "platform/services/push/PushTestHooks.hpp"
#include "platform/services/signin/FacebookApplicationDelegate.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/UserInput.hpp"
#include "ShellTestSupport.hpp"

using namespace norvanta;
using platform::runtime::CallTraceCapture;
namespace services = platform::services;

namespace {

class StartUpTest : public shelltest::ShellTest {};

// Stands for the start screen: only the moment it is built matters here.
class TracedStartScreen : public platform::ui::ViewController {
public:
    std::string className() const override { return "MainViewController"; }
};

// The start screen, replaced by one that notes the moment it is built.
void traceStartScreen(std::optional<bool>& languageStoredWhenBuilt) {
    // Replaces the factory that SetUp registered, so it has to run before the launch. The closure
    // keeps a reference, so the caller's variable must live as long as the screen can still be
    // built.
    platform::ui::StoryboardRegistry::shared().registerInitial("Main", [&languageStoredWhenBuilt] {
        platform::runtime::traceCall("screen.Main");
        // Notes whether a language was stored at the moment of building; checking after the launch
        // could not show the order.
        languageStoredWhenBuilt = platform::foundation::UserDefaults::standard().hasKey("languageCode");
        return std::make_shared<TracedStartScreen>();
    });
}

}  // namespace

TEST_F(StartUpTest, StartsTheServicesInTheirOrderWithTheirSettingsAndInstallsTheScreenBeforeTheLanguage) {
    // Stays empty if the start screen is never built, which differs from false: built, with no
    // language stored yet.
    std::optional<bool> languageStoredWhenBuilt;
    traceStartScreen(languageStoredWhenBuilt);
    // Both captures must exist before the launch, or the first steps would be missed.
    CallTraceCapture trace;
    platform::runtime::LogCapture log;
    launch();

    // Calls with other prefixes are ignored; those listed must match exactly, in order and number.
    // The location permission appears twice because it is requested once in any case and again
    // when location services are on.
    EXPECT_EQ(trace.callsStartingWith({"ads.", "keyboard.", "notifications.", "database.", "facebook.", "places.",
                                       "google.", "location.", "screen.", "push.", "crash."}),
              (std::vector<std::string>{
                  "ads.configure",
                  "keyboard.enable=on",
                  "notifications.setDelegate",
                  "database.configure",
                  "facebook.didFinishLaunching",
                  "places.provideAPIKey",
                  "google.setClientID",
                  "google.setDelegate",
                  "location.requestWhenInUseAuthorization",
                  "location.setDelegate",
                  "location.startMonitoringSignificantLocationChanges",
                  "location.requestWhenInUseAuthorization",
                  "location.startUpdatingLocation",
                  "screen.Main",
                  "push.initWithAppId",
                  "push.setInFocusDisplayType",
                  "push.promptForPushNotifications",
                  "crash.start",
              }));
    // False, and not empty, so the screen was built and the default was missing at that time. The
    // next line shows that it was stored afterwards.
    EXPECT_EQ(languageStoredWhenBuilt, false) << "the language default comes after the first screen";
    EXPECT_EQ(defaults().string("languageCode"), "de");

    EXPECT_EQ(services::MobileAds::sharedInstance().applicationID(), adMobAppID());
    EXPECT_TRUE(services::KeyboardManager::sharedInstance().enable());
    EXPECT_TRUE(services::KeyboardManager::sharedInstance().enableAutoToolbar()) << "the chat's setting is left alone";
    EXPECT_EQ(services::UserNotificationCenter::current().delegate(), appDelegatePointer());
    EXPECT_TRUE(services::FacebookApplicationDelegate::sharedInstance().launchCountForTesting() == 1);
    EXPECT_EQ(services::PlacesClient::apiKey(), GMSPlacesKey());
    EXPECT_EQ(services::GoogleSignIn::sharedInstance().clientID(), ClientID());
    EXPECT_EQ(services::PushTestHooks::appId(), oneSignalID());
    // The automatic prompt is off, so the single prompt counted below comes from the explicit call
    // in the trace.
    EXPECT_FALSE(services::PushTestHooks::settings().autoPrompt);
    EXPECT_EQ(services::PushClient::shared().inFocusDisplayType(), services::InFocusDisplayType::notification);
    EXPECT_EQ(services::PushTestHooks::promptCount(), 1);
    EXPECT_TRUE(log.contains("User accepted notifications: true"));
    EXPECT_EQ(services::CrashReporting::reporters(), std::vector<std::string>{"Crashlytics"});
    EXPECT_EQ(frontClass(), "MainViewController");
    EXPECT_TRUE(appDelegate().window()->isKeyWindow());
}

TEST_F(StartUpTest, AStoredLanguageIsLeftAlone) {
    // Neither value is the default "de", so overwriting either of them would show.
    for (const char* stored : {"en", "fr"}) {
        defaults().set("languageCode", stored);
        appDelegate().didFinishLaunchingWithOptions(platform::ui::Application::shared(), nlohmann::json::object());
        EXPECT_EQ(defaults().string("languageCode"), stored);
    }
    // What counts is that the key exists, not that it holds usable text.
    defaults().set("languageCode", 5);  // not text, but stored: still left alone
    appDelegate().didFinishLaunchingWithOptions(platform::ui::Application::shared(), nlohmann::json::object());
    EXPECT_EQ(defaults().integer("languageCode"), 5);
}

TEST_F(StartUpTest, TheFirstScreenFollowsTheStoredRegistrationStatus) {
    // Launching first gives the delegate its window and a first root; each case then replaces the
    // root through showRootController().
    launch();
    signIn("7");
    // The root may be a container, so the class of the root and that of the innermost screen are
    // given separately.
    struct Case {
        const char* name;
        std::optional<platform::foundation::DefaultsValue> status;
        const char* rootClass;
        const char* frontClass;
    };
    using V = platform::foundation::DefaultsValue;
    // Only the exact texts "Success" and "In_Progress" lead elsewhere. A missing value, "success"
    // in lower case, other text and the number 1 all fall back to the start screen.
    for (const Case& c : {Case{"none", std::nullopt, "NavigationController", "MainViewController"},
                          Case{"Success", V(std::string("Success")), "TabsController", "ZoriZodViewController"},
                          Case{"In_Progress", V(std::string("In_Progress")), "ProfileRegisterViewController",
                               "ProfileRegisterViewController"},
                          Case{"other case", V(std::string("success")), "NavigationController", "MainViewController"},
                          Case{"other text", V(std::string("Done")), "NavigationController", "MainViewController"},
                          Case{"not text", V(std::int64_t{1}), "NavigationController", "MainViewController"}}) {
        SCOPED_TRACE(c.name);
        if (c.status)
            defaults().set("RegisterStatus", *c.status);
        else
            defaults().removeObject("RegisterStatus");
        // Held weakly so that the test does not prolong the old root's life; any other owner left
        // over would make the expiry check fail.
        std::weak_ptr<platform::ui::ViewController> before = root();
        appDelegate().showRootController();
        EXPECT_TRUE(before.expired()) << "the whole earlier hierarchy goes";
        ASSERT_TRUE(root());
        EXPECT_EQ(root()->className(), c.rootClass);
        EXPECT_EQ(frontClass(), c.frontClass);
        EXPECT_TRUE(appDelegate().window()->isKeyWindow());
    }
}

TEST_F(StartUpTest, TheTabContainerStartsLoadingTheNotificationSettingsEvenWithoutAWindow) {
    launch();
    signIn("7");
    defaults().set("RegisterStatus", "Success");
    // Kept here because the delegate is about to lose its window, and the test still has to look
    // at what that window shows.
    auto window = appDelegate().window();
    appDelegate().setWindow(nullptr);
    appDelegate().showRootController();
    EXPECT_EQ(window->rootViewController()->className(), "NavigationController") << "no window: nothing installed";
    // The settings appear under the user's id although no screen was installed, so building the
    // tab container is enough to start the loading.
    runUntil([] { return !tree("Notifications/7").is_null(); });
    EXPECT_EQ(tree("Notifications/7"),
              (nlohmann::json{{"noti_status", "online"}, {"tone", "on"}, {"vibrate", "on"}, {"message", "on"}}));
    appDelegate().setWindow(window);
}

TEST_F(StartUpTest, StoryboardsAreFreshObjectsAndTheDelegateOverlayLetsTouchesThrough) {
    launch();
    // Each call makes a new storyboard object, so two calls must not compare equal.
    EXPECT_NE(appDelegate().mainStoryBoard(), appDelegate().mainStoryBoard());
    EXPECT_NE(appDelegate().tabBarStoryBoard(), appDelegate().tabBarStoryBoard());
    EXPECT_EQ(appDelegate().mainStoryBoard()->name(), "Main");
    EXPECT_EQ(appDelegate().tabBarStoryBoard()->name(), "TabBar");

    auto button = std::make_shared<platform::ui::Button>(platform::ui::Rect{100, 300, 100, 40});
    int taps = 0;
    button->addTarget([&](platform::ui::Control&) { ++taps; }, platform::ui::ControlEvent::touchUpInside);
    root()->view()->addSubview(button);
    // The delegate's overlay lies over the current root's view, and the button under it still gets
    // the tap. The overlay from showHUD() with a screen, by contrast, blocks touches.
    auto hud = appDelegate().showHUD();
    ASSERT_TRUE(hud);
    EXPECT_TRUE(hud->blockView()->isDescendant(*root()->view()));
    EXPECT_TRUE(platform::ui::UserInput::tap(*button).ok);
    EXPECT_EQ(taps, 1);
    hud->dismiss();
    // Dismissing without animation removes the view at once, so no clock advance is needed.
    EXPECT_FALSE(hud->blockView()->superview());
}

TEST_F(StartUpTest, LocationServicesOffAskOnceAndStartNothing) {
    // Switched off before the launch, because that is when the delegate decides whether to start
    // the location updates.
    services::LocationServices::setLocationServicesEnabled(false);
    launch();
    auto& manager = *appDelegate().locationManager;
    EXPECT_EQ(manager.whenInUseRequestCountForTesting(), 1);
    // The delegate is set only when the services are on, so with them off the manager has nobody
    // to report to.
    EXPECT_EQ(manager.delegate(), nullptr);
    EXPECT_FALSE(manager.isUpdatingLocation());
    EXPECT_FALSE(manager.isMonitoringSignificantLocationChanges());
}

TEST_F(StartUpTest, LocationServicesOnAskTwiceAndStartTenMetreUpdates) {
    launch();
    auto& manager = *appDelegate().locationManager;
    // One more request than with the services off: the second belongs to the branch that also sets
    // the delegate and starts the updates.
    EXPECT_EQ(manager.whenInUseRequestCountForTesting(), 2);
    EXPECT_EQ(manager.delegate(), appDelegatePointer());
    EXPECT_TRUE(manager.isUpdatingLocation()) << "no fix yet";
    EXPECT_TRUE(manager.isMonitoringSignificantLocationChanges());
    EXPECT_DOUBLE_EQ(manager.desiredAccuracy(), services::kLocationAccuracyNearestTenMeters);
}
