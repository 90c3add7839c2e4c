#pragma once
// The application object and its delegate, as the platform runs them. Rules:
// - One application per process (Application::shared()); applicationMain() launches it and
//   runs the main loop until the application terminates.
// - Every delegate call runs on the main thread, one at a time.
// - Launching: the platform makes the window (the main screen's size) and hands it to the
//   delegate (setWindow), then calls didFinishLaunching, makes the window key and visible if
//   the delegate did not, and the application becomes active.
// - Life cycle, as the platform drives it: leaving gives will-resign-active then
//   did-enter-background; returning gives will-enter-foreground then did-become-active;
//   termination gives will-terminate. Events that do not fit the current state are ignored.
// The device's side (the user leaving and returning, a link that opens the application, the
// outcome of a remote-notification registration) is on Application too, marked as such.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::ui {

class Window;
class Application;

struct ApplicationError {
    int code = 0;
    std::string localizedDescription;
};

// Keys of the options handed to the options form of the open-link handler.
inline constexpr const char* kOpenURLOptionsSourceApplication = "sourceApplication";
inline constexpr const char* kOpenURLOptionsAnnotation = "annotation";

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // The delegate's window property; the platform sets it when it loads the interface.
    virtual std::shared_ptr<Window> window() const = 0;
    virtual void setWindow(std::shared_ptr<Window> window) = 0;

    virtual bool didFinishLaunchingWithOptions(Application& application, const nlohmann::json& launchOptions) {
        (void)application;
        (void)launchOptions;
        return true;
    }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillTerminate(Application&) {}

    virtual void didRegisterForRemoteNotificationsWithDeviceToken(Application&, const std::vector<std::uint8_t>&) {}
    virtual void didFailToRegisterForRemoteNotificationsWithError(Application&, const ApplicationError&) {}

    // A link opened the application: the options form, then the older form with the source
    // application and annotation. Each answers whether the link was handled.
    virtual bool openURLWithOptions(Application&, const std::string& url, const nlohmann::json& options) {
        (void)url;
        (void)options;
        return false;
    }
    virtual bool openURLWithSourceApplication(Application&, const std::string& url,
                                              const std::optional<std::string>& sourceApplication,
                                              const nlohmann::json& annotation) {
        (void)url;
        (void)sourceApplication;
        (void)annotation;
        return false;
    }
};

class Application {
public:
    enum class State { notRunning, inactive, active, background };

    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    State applicationState() const { return state_; }

    // Asks the device to register for remote notifications; the outcome reaches the delegate
    // later, on the main queue.
    void registerForRemoteNotifications();
    void unregisterForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const { return registered_; }

    // Opens a link outside the application (the browser); false when it is not a link.
    bool openURL(const std::string& url);
    // Whether some application on the device opens the link: a link whose scheme is one the
    // device has an opener for (by default "http", "https", "mailto" and "tel") and whose
    // web links name a host.
    bool canOpenURL(const std::string& url) const;

    // --- The device's side -------------------------------------------------------------
    // Launches with the delegate: window, didFinishLaunching, key window, active. Without
    // launch options the delegate is given an empty object.
    void launch(std::shared_ptr<ApplicationDelegate> delegate);
    void launch(std::shared_ptr<ApplicationDelegate> delegate, nlohmann::json launchOptions);
    // The user leaves: resign active, enter background (from active only).
    void enterBackground();
    // The user returns: enter foreground, become active (from background only).
    void enterForeground();
    // A system prompt or call covers the application, and goes away.
    void resignActive();
    void becomeActive();
    // The process is about to end: will-terminate, once; the main loop stops.
    void terminate();
    // A link opens the application: the options form with the source application and
    // annotation (null when not given).
    bool openFromOutside(const std::string& url, const std::optional<std::string>& sourceApplication = std::nullopt);
    bool openFromOutside(const std::string& url, const std::optional<std::string>& sourceApplication,
                         const nlohmann::json& annotation);
    // The same through the older form.
    bool openFromOutsideWithSourceApplication(const std::string& url,
                                              const std::optional<std::string>& sourceApplication);
    bool openFromOutsideWithSourceApplication(const std::string& url,
                                              const std::optional<std::string>& sourceApplication,
                                              const nlohmann::json& annotation);
    // What the next registrations answer: a device token (the default: 32 bytes) or an error.
    void setRemoteNotificationOutcome(std::vector<std::uint8_t> deviceToken);
    void setRemoteNotificationOutcome(ApplicationError error);
    // The schemes the device has an application for (lower case).
    void setOpenableSchemes(std::vector<std::string> schemes);
    // Where links opened outside go (the executable prints them); every link is kept too.
    void setLinkOpener(std::function<void(const std::string&)> opener);
    const std::vector<std::string>& openedLinks() const { return openedLinks_; }
    // Test hook: back to a device that never launched the application (no delegate, not
    // running, not registered, the default outcomes and openers, no links kept).
    void resetForTesting();

private:
    Application() = default;
    std::shared_ptr<ApplicationDelegate> delegate_;
    State state_ = State::notRunning;
    bool registered_ = false;
    std::vector<std::uint8_t> deviceToken_;
    std::optional<ApplicationError> registrationError_;
    std::function<void(const std::string&)> linkOpener_;
    std::vector<std::string> openedLinks_;
    std::vector<std::string> openableSchemes_{"http", "https", "mailto", "tel"};
};

// The process entry's hand-over: makes the delegate, launches the application and runs the
// main loop until the application terminates. Returns the exit status (0).
int applicationMain(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& makeDelegate);
int applicationMain(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& makeDelegate,
                    nlohmann::json launchOptions);

}  // namespace platform::ui
