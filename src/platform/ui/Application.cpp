/*
 * Moves one application object through its life-cycle states and tells the delegate about each
 * step. applicationMain posts launch as work for the main loop and then runs that loop, which
 * terminate later stops. Launch stores the delegate before the state leaves notRunning, so the
 * state checks at the head of the event methods also guarantee that there is a delegate to call.
 * Remote-notification and link results come from values set beforehand through the device-side
 * setters.
 */
#include "platform/ui/Application.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/runtime/CallTrace.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "platform/ui/MainThread.hpp"
#include "platform/ui/Window.hpp"

namespace platform::ui {

Application& Application::shared() {
    static Application application;
    return application;
}

void Application::registerForRemoteNotifications() {
    NV_UI_ASSERT_MAIN();
    runtime::traceCall("application.registerForRemoteNotifications");
    // The outcome is read when the posted work runs, not at the call, so an outcome set in between
    // still counts. The caller has returned to the loop before its delegate hears anything.
    runtime::RunLoop::main().post([this] {
        // The local pointer keeps the delegate alive through its callback, even if the callback
        // resets the application.
        auto d = delegate_;
        if (registrationError_) {
            registered_ = false;
            if (d) d->didFailToRegisterForRemoteNotificationsWithError(*this, *registrationError_);
            return;
        }
        registered_ = true;
        // The default token is built once and then kept, so repeated registrations deliver the
        // same bytes. Each value wraps to a byte: i = 6 gives 233, and i = 7 gives 270, stored as
        // 14.
        if (deviceToken_.empty())
            for (std::uint8_t i = 0; i < 32; ++i) deviceToken_.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        if (d) d->didRegisterForRemoteNotificationsWithDeviceToken(*this, deviceToken_);
    });
}

void Application::unregisterForRemoteNotifications() {
    NV_UI_ASSERT_MAIN();
    runtime::traceCall("application.unregisterForRemoteNotifications");
    // The token and any set error stay, so a later registration answers as before.
    registered_ = false;
}

bool Application::openURL(const std::string& url) {
    NV_UI_ASSERT_MAIN();
    // A colon at index 0 means an empty scheme, so ":x" is refused just like text with no colon.
    // The openable schemes are not consulted here, unlike in canOpenURL.
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    // Recorded before the opener runs, so the opener already finds the link in openedLinks, and
    // links are kept even with no opener set.
    openedLinks_.push_back(url);
    if (linkOpener_) linkOpener_(url);
    return true;
}

void Application::launch(std::shared_ptr<ApplicationDelegate> delegate) {
    launch(std::move(delegate), nlohmann::json::object());
}

bool Application::canOpenURL(const std::string& url) const {
    NV_UI_ASSERT_MAIN();
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = url.substr(0, colon);
    // The list holds lower-case schemes, so "HTTP" must be folded to match. The cast to unsigned
    // char is needed because tolower is undefined for negative values.
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(openableSchemes_.begin(), openableSchemes_.end(), scheme) == openableSchemes_.end()) return false;
    if (scheme == "http" || scheme == "https") {
        // "//" and at least one character of host before any path, query or fragment.
        if (url.compare(colon + 1, 2, "//") != 0) return false;
        auto hostEnd = url.find_first_of("/?#", colon + 3);
        return (hostEnd == std::string::npos ? url.size() : hostEnd) > colon + 3;
    }
    // Other schemes need at least one character after the colon, so "mailto:" is refused.
    return colon + 1 < url.size();
}

void Application::resetForTesting() {
    NV_UI_ASSERT_MAIN();
    // A default-constructed object supplies the starting values. A field added to the class must
    // also be restored below, or it would survive the reset.
    Application fresh;
    std::swap(delegate_, fresh.delegate_);
    state_ = fresh.state_;
    registered_ = fresh.registered_;
    std::swap(deviceToken_, fresh.deviceToken_);
    std::swap(registrationError_, fresh.registrationError_);
    std::swap(linkOpener_, fresh.linkOpener_);
    std::swap(openedLinks_, fresh.openedLinks_);
    std::swap(openableSchemes_, fresh.openableSchemes_);
    // The old delegate and opener go with `fresh`, after the application is back to its start.
}

void Application::setOpenableSchemes(std::vector<std::string> schemes) { openableSchemes_ = std::move(schemes); }

void Application::launch(std::shared_ptr<ApplicationDelegate> delegate, nlohmann::json launchOptions) {
    NV_UI_ASSERT_MAIN();
    // A second launch while running is ignored, as is a null delegate, which keeps delegate_ valid
    // for the event methods.
    if (state_ != State::notRunning || !delegate) return;
    delegate_ = std::move(delegate);
    state_ = State::inactive;
    auto window = std::make_shared<Window>();
    delegate_->setWindow(window);
    delegate_->didFinishLaunchingWithOptions(*this, launchOptions);
    // The window is read back because the delegate may have replaced the one it was given. An
    // existing key window is left alone.
    if (auto w = delegate_->window(); w && !Window::keyWindow()) w->makeKeyAndVisible();
    state_ = State::active;
    delegate_->applicationDidBecomeActive(*this);
}

void Application::enterBackground() {
    if (state_ != State::active && state_ != State::inactive) return;
    // From inactive this callback is skipped, since resignActive has already sent it.
    if (state_ == State::active) delegate_->applicationWillResignActive(*this);
    state_ = State::background;
    delegate_->applicationDidEnterBackground(*this);
}

void Application::enterForeground() {
    if (state_ != State::background) return;
    // The state is still background during this callback and turns active just before the next
    // one.
    delegate_->applicationWillEnterForeground(*this);
    state_ = State::active;
    delegate_->applicationDidBecomeActive(*this);
}

void Application::resignActive() {
    if (state_ != State::active) return;
    state_ = State::inactive;
    delegate_->applicationWillResignActive(*this);
}

void Application::becomeActive() {
    if (state_ != State::inactive) return;
    state_ = State::active;
    delegate_->applicationDidBecomeActive(*this);
}

void Application::terminate() {
    if (state_ == State::notRunning) return;
    // Changed before the callback, so a terminate call made from inside it returns at once and the
    // delegate is told once.
    state_ = State::notRunning;
    delegate_->applicationWillTerminate(*this);
    runtime::RunLoop::main().stop();
}

bool Application::openFromOutside(const std::string& url, const std::optional<std::string>& sourceApplication) {
    return openFromOutside(url, sourceApplication, nullptr);
}

bool Application::openFromOutside(const std::string& url, const std::optional<std::string>& sourceApplication,
                                  const nlohmann::json& annotation) {
    if (state_ == State::notRunning) return false;
    nlohmann::json options = nlohmann::json::object();
    if (sourceApplication) options[kOpenURLOptionsSourceApplication] = *sourceApplication;
    // A null annotation adds no key, so the delegate can tell by the key's absence that none was
    // given.
    if (!annotation.is_null()) options[kOpenURLOptionsAnnotation] = annotation;
    return delegate_->openURLWithOptions(*this, url, options);
}

bool Application::openFromOutsideWithSourceApplication(const std::string& url,
                                                       const std::optional<std::string>& sourceApplication) {
    return openFromOutsideWithSourceApplication(url, sourceApplication, nullptr);
}

bool Application::openFromOutsideWithSourceApplication(const std::string& url,
                                                       const std::optional<std::string>& sourceApplication,
                                                       const nlohmann::json& annotation) {
    if (state_ == State::notRunning) return false;
    // The older form has no options object: a missing source application arrives as nullopt and a
    // missing annotation as JSON null.
    return delegate_->openURLWithSourceApplication(*this, url, sourceApplication, annotation);
}

void Application::setRemoteNotificationOutcome(std::vector<std::uint8_t> deviceToken) {
    deviceToken_ = std::move(deviceToken);
    // The error is tested first at registration, so it must be cleared for the new token to be
    // delivered.
    registrationError_.reset();
}

// The stored token is left in place, but the error overrides it until a token outcome is set.
void Application::setRemoteNotificationOutcome(ApplicationError error) { registrationError_ = std::move(error); }

void Application::setLinkOpener(std::function<void(const std::string&)> opener) { linkOpener_ = std::move(opener); }

int applicationMain(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& makeDelegate) {
    return applicationMain(argc, argv, makeDelegate, nlohmann::json::object());
}

int applicationMain(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& makeDelegate,
                    nlohmann::json launchOptions) {
    (void)argc;
    (void)argv;
    auto& loop = runtime::RunLoop::main();
    loop.bindToCurrentThread();
    // The delegate is made before the loop starts. An empty maker or a null result ends with
    // status 1, and the loop never runs.
    auto delegate = makeDelegate ? makeDelegate() : nullptr;
    if (!delegate) {
        runtime::consoleLog("applicationMain: ", "no application delegate");
        return 1;
    }
    // The launch runs as the loop's first work, like the platform's.
    loop.post([delegate, launchOptions = std::move(launchOptions)]() mutable {
        Application::shared().launch(delegate, std::move(launchOptions));
    });
    loop.run();
    return 0;
}

}  // namespace platform::ui
