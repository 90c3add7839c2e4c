/*
 * Drives the application's life cycle: it starts the services, picks the first screen, keeps the
 * signed-in user's presence current and turns a location fix into an address. At launch the
 * database is configured before the first screen is chosen. Becoming active writes Online, while
 * resigning active or terminating writes Offline, both to the realtime record and through the
 * profile data manager. A fix travels through the geocoder into locationCoordinates and
 * stringAddress. One shared instance, created on first request under a mutex, also answers the
 * AppRoutes lookup.
 */
#include "app/shell/AppDelegate.hpp"

#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/backend/ProfilleDataManager.hpp"
#include "app/backend/RegisterationDataManager.hpp"
#include "app/backend/User.hpp"
#include "app/backend/ZoriZodDataManager.hpp"
#include "app/common/Constants.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/YBHud.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "app/realtime/NotificationAlert.hpp"
#include "app/shell/AdmobManager.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/ServerValue.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/crash/CrashReporting.hpp"
#include "platform/services/keyboard/KeyboardManager.hpp"
#include "platform/services/location/Geocoder.hpp"
#include "platform/services/location/Placemark.hpp"
#include "platform/services/location/LocationServices.hpp"
#include "platform/services/places/PlacesClient.hpp"
#include "platform/services/push/PushClient.hpp"
#include "platform/services/signin/FacebookApplicationDelegate.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"

namespace norvanta {

namespace {

using platform::runtime::consoleLog;
namespace services = platform::services;

// The database file in the data folder: the realtime store's local copy.
constexpr const char* kDatabaseFile = "realtime-database.json";

// The signed-in user's id when it can name a record; absent when nobody is signed in. A
// stored id that cannot be a path component is treated as nobody, with a log line.
std::optional<std::string> signedInUserId() {
    auto id = LoginDefaults().userId();
    if (!id) return std::nullopt;
    // The id becomes a path component below the users node, so it is checked here once for both
    // presence writers.
    if (!isUsableNodeKey(*id)) {
        consoleLog("presence not written, unusable user id: ", *id);
        return std::nullopt;
    }
    return id;
}

platform::database::DatabaseReference userRecord(const std::string& userId) {
    return platform::database::Database::database().reference(FirebaseNode::users).child(userId);
}

// The separator is added only between two non-empty parts, so a missing part leaves neither a
// leading comma nor a doubled one.
void appendPart(std::string& text, const std::optional<std::string>& part) {
    if (!part || part->empty()) return;
    if (!text.empty()) text += ", ";
    text += *part;
}

// The street is the only address part taken from the loose dictionary, so its presence and its
// type are both checked; a failure counts as no street.
std::optional<std::string> streetOf(const services::Placemark& placemark) {
    if (!placemark.addressDictionary || !placemark.addressDictionary->is_object()) return std::nullopt;
    auto it = placemark.addressDictionary->find("Street");
    if (it == placemark.addressDictionary->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Joins the parts from the narrowest to the widest area. With sublocality "Mitte", no street,
// locality and administrative area both "Berlin" and country "Germany", the result is "Mitte,
// Berlin, Berlin, Germany": equal parts are not merged. With no parts at all the text is empty.
std::string addressText(const services::Placemark& placemark) {
    std::string text;
    appendPart(text, placemark.subLocality);
    appendPart(text, streetOf(placemark));
    appendPart(text, placemark.locality);
    appendPart(text, placemark.administrativeArea);
    appendPart(text, placemark.country);
    return text;
}

AppDelegate::AppDelegate()
    : AppRoutes(services::LocationManager::create()),
      dataManager_(std::make_unique<RegisterationDataManager>()),
      dataManageProfile_(std::make_unique<ProfilleDataManager>()),
      dataManagerChat_(std::make_unique<ZoriZodDataManager>()) {}

// Defined here because destroying the unique_ptr members needs the complete data manager types,
// which this file includes.
AppDelegate::~AppDelegate() = default;

// ---- Launch ------------------------------------------------------------------------------

bool AppDelegate::didFinishLaunchingWithOptions(platform::ui::Application&, const nlohmann::json& launchOptions) {
    // Requires that a shared_ptr already owns the delegate, as appDelegatePointer() arranges; on a
    // plain object shared_from_this() throws std::bad_weak_ptr.
    auto self = shared_from_this();

    AdmobManager().AdmobInit(adMobAppID());
    services::KeyboardManager::sharedInstance().setEnable(true);
    services::UserNotificationCenter::current().setDelegate(self);
    // Every realtime-database access of the application comes after this.
    platform::database::DatabaseOptions database;
    database.file = platform::foundation::DataFolder::path() / kDatabaseFile;
    // With a database service named, the tree is shared with every device that uses it.
    database.link = platform::foundation::DeploymentSettings::current().value("databaseLink");
    database.auth = platform::foundation::DeploymentSettings::current().value("databaseSecret");
    platform::database::Database::configure(database);
    services::FacebookApplicationDelegate::sharedInstance().didFinishLaunching(launchOptions);
    services::PlacesClient::provideAPIKey(GMSPlacesKey());
    services::GoogleSignIn::sharedInstance().setClientID(ClientID());
    services::GoogleSignIn::sharedInstance().setDelegate(self);
    userLocationEnable();
    showRootController();

    services::PushSettings pushSettings;
    // The question to the user is asked by the explicit prompt call below, whose callback logs the
    // answer.
    pushSettings.autoPrompt = false;
    auto& push = services::PushClient::shared();
    push.initWithAppId(oneSignalID(), pushSettings);
    push.setInFocusDisplayType(services::InFocusDisplayType::notification);
    push.promptForPushNotifications(
        [](bool accepted) { consoleLog("User accepted notifications: ", accepted ? "true" : "false"); });

    services::CrashReporting::start({"Crashlytics"});

    // A fresh installation starts in German; whatever is stored stays.
    auto& defaults = platform::foundation::UserDefaults::standard();
    if (!defaults.hasKey(Constants::userDefaults::languagecode)) defaults.set(Constants::userDefaults::languagecode, "de");
    return true;
}

void AppDelegate::userLocationEnable() {
    locationManager->requestWhenInUseAuthorization();
    // With location services switched off, no delegate is set and no updates start, so no address
    // is looked up.
    if (!services::LocationServices::locationServicesEnabled()) return;
    locationManager->setDelegate(std::static_pointer_cast<services::LocationManagerDelegate>(shared_from_this()));
    locationManager->startMonitoringSignificantLocationChanges();
    locationManager->requestWhenInUseAuthorization();
    locationManager->setDesiredAccuracy(services::kLocationAccuracyNearestTenMeters);
    // The first fix arrives in didUpdateLocations, which stops these updates again; the delegate
    // has to be set before this call so that the fix is not missed.
    locationManager->startUpdatingLocation();
}

void AppDelegate::showRootController() {
    // Only a stored text counts; anything else is taken as none.
    auto status = platform::foundation::UserDefaults::standard().string(kRegisterStatusKey);
    // The stored register status chooses the screen: success opens the tabs, inProgress resumes at
    // the profile registration, and a missing or unknown text falls through to the login.
    if (status && *status == rawValue(RegisterStatus::success)) {
        homeScreen();
    } else if (status && *status == rawValue(RegisterStatus::inProgress)) {
        auto screen = NavigationHelper::shared().viewController(VCIdentifier::registerProfile, StoryboardName::main);
        // Without a window the screen is built but not shown; loginScreen and homeScreen tolerate
        // a missing window as well.
        if (window_) {
            window_->setRootViewController(screen);
            window_->makeKeyAndVisible();
        }
    } else {
        loginScreen();
    }
}

void AppDelegate::loginScreen() {
    if (window_) window_->setRootViewController(mainStoryBoard()->instantiateInitialViewController());
    if (window_) window_->makeKeyAndVisible();
}

void AppDelegate::homeScreen() {
    auto tabs = NavigationHelper::shared().viewController(VCIdentifier::tabs, StoryboardName::tabBar);
    // Runs after the tab controller is built and before it becomes the root, so this check comes
    // before the tabs are on screen.
    NotificationAlert::sharedInstance().notificationExist();
    if (window_) window_->setRootViewController(tabs);
    if (window_) window_->makeKeyAndVisible();
}

std::shared_ptr<platform::ui::Storyboard> AppDelegate::mainStoryBoard() const {
    return platform::ui::Storyboard::named(rawValue(StoryboardName::main));
}

std::shared_ptr<platform::ui::Storyboard> AppDelegate::tabBarStoryBoard() const {
    return platform::ui::Storyboard::named(rawValue(StoryboardName::tabBar));
}

// Shows the progress overlay on the root controller's view. The result is null when there is no
// window or no root controller, so callers must check it before use.
std::shared_ptr<YBHud> AppDelegate::showHUD() {
    if (!window_) return nullptr;
    auto root = window_->rootViewController();
    if (!root) return nullptr;
    auto hud = std::make_shared<YBHud>(8, std::string());
    hud->customLook();  // touches pass through to the screen beneath
    hud->showInView(root->view(), true);
    return hud;
}

// ---- Presence ----------------------------------------------------------------------------

void AppDelegate::applicationWillResignActive(platform::ui::Application&) {
    consoleLog("applicationWillResignActive");
    // Presence follows the active state: the Offline written here is replaced by
    // applicationDidBecomeActive when the user returns. The background and foreground hooks
    // therefore write nothing.
    markOffline();
}

void AppDelegate::applicationDidEnterBackground(platform::ui::Application&) {}

void AppDelegate::applicationWillEnterForeground(platform::ui::Application&) {}

void AppDelegate::applicationDidBecomeActive(platform::ui::Application&) {
    auto userId = signedInUserId();
    if (!userId) return;
    // Only the status changes here; time_stamp keeps its earlier value, so the last-seen time is
    // not moved by coming online.
    userRecord(*userId).child(FirebaseNode::status).setValue("Online");
    // The reply rewrites the user record inside the data manager; nothing is done with it here.
    dataManageProfile_->updateOnlineOfflineStatus(*userId, "Online", [](bool, const std::string&) {});
}

// This may follow applicationWillResignActive; the same status is then written again with a newer
// time stamp.
void AppDelegate::applicationWillTerminate(platform::ui::Application&) { markOffline(); }

// Records the departure in the realtime record and through the profile data manager. With nobody
// signed in, nothing is written.
void AppDelegate::markOffline() {
    auto userId = signedInUserId();
    if (!userId) return;
    auto record = userRecord(*userId);
    record.child(FirebaseNode::status).setValue("Offline");
    // The database fills in the time itself, so a wrong device clock does not distort it.
    // StatusHandler::lastSeenOnline reads this node.
    record.child("time_stamp").setValue(platform::database::ServerValue::timestamp());
    // Sent fire-and-forget: this completion is never called.
    dataManageProfile_->updateOnlineOfflineStatus(*userId, "Offline", [](bool, const std::string&) {});
}

// ---- Push registration and links ---------------------------------------------------------

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(platform::ui::Application&,
                                                                   const std::vector<std::uint8_t>& deviceToken) {
    consoleLog("Successfully registered for notifications!");
    std::string text;
    text.reserve(deviceToken.size() * 2);
    // Room for two hex digits and the terminating zero that snprintf adds.
    char pair[3];
    for (std::uint8_t byte : deviceToken) {
        // The zero padding keeps each byte at two digits: the bytes 10 and 255 give "0aff",
        // whereas without it they would give "aff" and the token could not be split back into
        // bytes.
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
        text += pair;
    }
    consoleLog(text);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(platform::ui::Application&,
                                                                   const platform::ui::ApplicationError& error) {
    consoleLog("Failed to register for notifications: ", error.localizedDescription);
}

bool AppDelegate::openURLWithOptions(platform::ui::Application&, const std::string& url,
                                     const nlohmann::json& options) {
    std::optional<std::string> sourceApplication;
    // Stays JSON null when the options carry no annotation; likewise sourceApplication stays
    // absent unless a text is stored under its key.
    nlohmann::json annotation;
    if (options.is_object()) {
        if (auto it = options.find(platform::ui::kOpenURLOptionsSourceApplication);
            it != options.end() && it->is_string())
            sourceApplication = it->get<std::string>();
        if (auto it = options.find(platform::ui::kOpenURLOptionsAnnotation); it != options.end()) annotation = *it;
    }
    return services::FacebookApplicationDelegate::sharedInstance().open(url, sourceApplication, annotation);
}

bool AppDelegate::openURLWithSourceApplication(platform::ui::Application&, const std::string& url,
                                               const std::optional<std::string>& sourceApplication,
                                               const nlohmann::json& annotation) {
    // Both services see the link, Facebook first.
    bool facebook = services::FacebookApplicationDelegate::sharedInstance().open(url, sourceApplication, annotation);
    bool google = services::GoogleSignIn::sharedInstance().handle(url, sourceApplication, annotation);
    // Both results are already stored at this point. Joining the two calls directly with || would
    // skip the second service whenever the first accepted the link.
    return google || facebook;
}

// ---- Location and address ----------------------------------------------------------------

void AppDelegate::didUpdateLocations(services::LocationManager& manager,
                                     const std::vector<services::Location>& locations) {
    // Only the first fix of the launch counts.
    manager.stopUpdatingLocation();
    // Without a delegate, a fix already under way no longer reaches this method, so the geocoder
    // is not asked a second time.
    manager.clearDelegate();
    auto current = manager.location();
    if (!current) return;
    services::Geocoder geocoder;
    // The answer comes later, so the callback holds the delegate weakly and does nothing once it
    // is gone. The locations are copied because the caller's vector need not outlive this call.
    geocoder.reverseGeocodeLocation(
        *current, [weak = weak_from_this(), locations](const std::vector<services::Placemark>& placemarks,
                                                      const std::optional<services::LocationError>& error) {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                consoleLog("Reverse geocoder failed with error", error->localizedDescription);
                return;
            }
            if (placemarks.empty()) return;
            // Coordinates change only after a successful lookup, just before the address text, so
            // a failed lookup leaves both at their previous values. The last element is the most
            // recent fix.
            if (!locations.empty()) {
                self->locationCoordinates.latitude = locations.back().coordinate.latitude;
                self->locationCoordinates.longitude = locations.back().coordinate.longitude;
            }
            self->displayLocationInfo(placemarks.front());
        });
}

void AppDelegate::didFailWithError(services::LocationManager&, const services::LocationError& error) {
    consoleLog("Error while updating location ", error.localizedDescription);
}

void AppDelegate::displayLocationInfo(const services::Placemark& placemark) {
    // didUpdateLocations has already done both steps; repeating them means a direct call of this
    // method ends the updates too.
    locationManager->stopUpdatingLocation();
    locationManager->clearDelegate();
    // Replaces the previous address whole; the result may be empty when the placemark names no
    // part.
    stringAddress = addressText(placemark);
    if (placemark.subLocality) consoleLog("sublocality ", *placemark.subLocality);
    if (placemark.locality) consoleLog("locality ", *placemark.locality);
    if (placemark.administrativeArea) consoleLog("adminstrative ", *placemark.administrativeArea);
    if (placemark.country) consoleLog("country ", *placemark.country);
    consoleLog(stringAddress);
}

// ---- Notifications and Google sign-in ----------------------------------------------------

// The two notification handlers and the chat opened from a push: AppDelegatePushRoute.cpp.

// ---- The one instance --------------------------------------------------------------------

namespace {
// The mutex guards the pointer only, not the delegate's own members.
struct AppDelegateSlot {
    std::mutex mutex;
    std::shared_ptr<AppDelegate> instance;
};

// A function-local static is built on first use, in a thread-safe way, so the slot is ready even
// for calls made during static initialization.
AppDelegateSlot& appDelegateSlot() {
    static AppDelegateSlot slot;
    return slot;
}
}  // namespace

// Lookup and creation share one lock, so simultaneous first callers receive the same delegate. The
// constructor runs while the lock is held and must not call back into this function, because
// std::mutex is not recursive.
std::shared_ptr<AppDelegate> appDelegatePointer() {
    auto& slot = appDelegateSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.instance) slot.instance = std::make_shared<AppDelegate>();
    return slot.instance;
}

void forgetAppDelegateForTesting() {
    std::shared_ptr<AppDelegate> old;
    {
        auto& slot = appDelegateSlot();
        std::lock_guard lock(slot.mutex);
        // The move leaves the slot empty, so the next appDelegatePointer() call builds a fresh
        // delegate.
        old = std::move(slot.instance);
    }
    // The old delegate ends here, outside the lock (or later, with its last holder).
}

// The temporary pointer ends with this statement, but the slot still owns the delegate. The
// reference stays good until forgetAppDelegateForTesting() empties the slot, so it should not be
// kept across that call.
AppDelegate& appDelegate() { return *appDelegatePointer(); }

void registerAppDelegate() {
    // Registers a lookup instead of an instance, so each call of it finds the current delegate,
    // also after the slot was emptied. The return type is spelled out because a deduced one would
    // drop the reference.
    registerAppRoutes([]() -> AppRoutes& { return appDelegate(); });
}

}  // namespace norvanta
