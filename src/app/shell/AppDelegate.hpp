#pragma once
// The application delegate: the one object the platform starts the application with. It
// starts the outside services in a fixed order at launch, chooses the first screen from the
// stored registration status, keeps the signed-in user's presence in step with the
// application's activation, takes the device's position once per launch and turns it into an
// address text, and receives the links, push registrations and notifications the platform
// hands over. The shell reaches the one instance through appDelegate(), the folders beneath it
// through what it implements of AppRoutes; every operation runs on the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/common/AppRoutes.hpp"
#include "platform/services/location/LocationManager.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"
#include "platform/services/signin/GoogleSignIn.hpp"
#include "platform/ui/Application.hpp"

namespace platform::graphics {
struct Bitmap;
}
namespace platform::ui {
class Storyboard;
class Window;
}  // namespace platform::ui

namespace platform::services {
struct Placemark;
}

namespace norvanta {

class ProfilleDataManager;
class RegisterationDataManager;
class User;
class YBHud;
class ZoriZodDataManager;

class AppDelegate : public platform::ui::ApplicationDelegate,
                    public platform::services::UserNotificationCenterDelegate,
                    public platform::services::LocationManagerDelegate,
                    public platform::services::GoogleSignInDelegate,
                    public AppRoutes,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The application's window; the platform gives it at launch.
    std::shared_ptr<platform::ui::Window> window() const override { return window_; }
    void setWindow(std::shared_ptr<platform::ui::Window> window) override { window_ = std::move(window); }

    // Sign-up requests of the Google sign-in completion.
    RegisterationDataManager& dataManager() const { return *dataManager_; }
    // stringAddress, locationCoordinates and locationManager: see AppRoutes.
    // The picture held during a Google sign-in.
    std::shared_ptr<const platform::graphics::Bitmap> selctedImage;
    // Presence reports and the profile fetch after a Google sign-in.
    ProfilleDataManager& dataManageProfile() const { return *dataManageProfile_; }
    // The user list loaded for a chat opened from a push, and that push's sender.
    std::optional<std::vector<std::shared_ptr<User>>> userProfileDetail;
    std::string recevierId;

    // Launch: starts the outside services in their order and installs the first screen.
    bool didFinishLaunchingWithOptions(platform::ui::Application& application,
                                       const nlohmann::json& launchOptions) override;

    // Presence: online when active, offline with a last-seen time when not.
    void applicationWillResignActive(platform::ui::Application& application) override;
    void applicationDidEnterBackground(platform::ui::Application& application) override;
    void applicationWillEnterForeground(platform::ui::Application& application) override;
    void applicationDidBecomeActive(platform::ui::Application& application) override;
    void applicationWillTerminate(platform::ui::Application& application) override;

    // Remote-notification registration outcomes: logged only.
    void didRegisterForRemoteNotificationsWithDeviceToken(platform::ui::Application& application,
                                                          const std::vector<std::uint8_t>& deviceToken) override;
    void didFailToRegisterForRemoteNotificationsWithError(platform::ui::Application& application,
                                                          const platform::ui::ApplicationError& error) override;

    // Links that opened the application, handed to the sign-in services.
    bool openURLWithOptions(platform::ui::Application& application, const std::string& url,
                            const nlohmann::json& options) override;
    bool openURLWithSourceApplication(platform::ui::Application& application, const std::string& url,
                                      const std::optional<std::string>& sourceApplication,
                                      const nlohmann::json& annotation) override;

    // Asks for location permission and, when the location services are on, starts the fix.
    void userLocationEnable();
    // Installs the first screen chosen by the stored "RegisterStatus".
    void showRootController() override;
    // The start screen's stack from "Main" as the window's root.
    void loginScreen();
    // The tab container as the window's root; starts loading the notification settings.
    void homeScreen();
    // A new storyboard object on every call.
    std::shared_ptr<platform::ui::Storyboard> mainStoryBoard() const override;
    std::shared_ptr<platform::ui::Storyboard> tabBarStoryBoard() const override;
    // A progress overlay over the root screen that lets touches through; the caller dismisses
    // it. None without a window or root screen.
    std::shared_ptr<YBHud> showHUD();

    // Location: the first fix of the launch is geocoded into the address text.
    void didUpdateLocations(platform::services::LocationManager& manager,
                            const std::vector<platform::services::Location>& locations) override;
    void didFailWithError(platform::services::LocationManager& manager,
                          const platform::services::LocationError& error) override;
    void displayLocationInfo(const platform::services::Placemark& placemark);

    // Notifications arriving in front (shown as notifications), and opened ones: an opened
    // chat push ("aps" → "alert" a dictionary, the sender under "custom" → "a" → "postID")
    // opens the chat with its sender as the window's root (AppDelegatePushRoute.cpp).
    void willPresent(platform::services::UserNotificationCenter& center,
                     const platform::services::UserNotification& notification,
                     std::function<void(unsigned options)> completionHandler) override;
    void didReceive(platform::services::UserNotificationCenter& center,
                    const platform::services::NotificationResponse& response,
                    std::function<void()> completionHandler) override;

    // Google sign-in outcomes: a user becomes a "gmail" sign-up (AppDelegateGoogleSignIn.cpp).
    void didSignInFor(platform::services::GoogleSignIn& signIn, std::shared_ptr<const platform::services::GoogleUser> user,
                      const std::optional<platform::services::GoogleSignInError>& error) override;
    // The "gmail" sign-up request of the user; a member without a value is left out.
    static nlohmann::json paramsFromGoogleUser(const platform::services::GoogleUser& googleUser);
    // Sends the request with the overlay shown; the answer opens the signed-in part (an
    // existing account), the profile-completion screen (a new one) or shows the failure.
    void loginWithGoogle(const nlohmann::json& userDict, std::shared_ptr<const platform::graphics::Bitmap> image);
    // Loads the signed-in user's profile with the overlay shown.
    void fetchProfileInfo();
    // Loads the user list and opens the chat with the user whose id is recevierId; leaves the
    // screen as it is when the list holds no such user.
    void getAllUsers();

private:
    // Marks the signed-in user offline with a last-seen time (resign active, terminate).
    void markOffline();
    void googleSignUpFinished(bool success, const std::optional<std::string>& message, std::optional<int> number);

    std::shared_ptr<platform::ui::Window> window_;
    const std::unique_ptr<RegisterationDataManager> dataManager_;
    const std::unique_ptr<ProfilleDataManager> dataManageProfile_;
    const std::unique_ptr<ZoriZodDataManager> dataManagerChat_;
};

// The application delegate, made once on first use and kept for the life of the process.
AppDelegate& appDelegate();
// Registers appDelegate() as what appRoutes() reaches. Called once at start-up, before any
// screen is made (the test harness calls it for every case).
void registerAppDelegate();
// The same object as a shared pointer (what the application object holds as its delegate).
std::shared_ptr<AppDelegate> appDelegatePointer();
// Test hook: the next appDelegate() makes a fresh delegate (a test case launching the
// application again in the same process). Holders of the old one keep it.
void forgetAppDelegateForTesting();

// The address text of a placemark: sub-locality, street, locality, administrative area and
// country, the present and non-empty ones joined by ", ".
std::string addressText(const platform::services::Placemark& placemark);

}  // namespace norvanta
