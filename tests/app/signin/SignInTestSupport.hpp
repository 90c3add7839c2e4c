#pragma once
// Shared by the sign-in screens' tests: the fake back end on loopback with the application
// pointed at it, the application's screens registered, a key window, and the text screen's
// commands to drive it as a user would.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/shell/ScreenRegistry.hpp"
#include "platform/ui/ViewController.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/DeviceCommands.hpp"
#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/services/signin/FacebookGraphRequest.hpp"
#include "platform/services/signin/FacebookGraphService.hpp"
#include "platform/services/signin/FacebookLoginInterface.hpp"
#include "platform/services/signin/FacebookLoginManager.hpp"
#include "platform/services/signin/GoogleSignIn.hpp"
#include "platform/services/signin/GoogleSignInInterface.hpp"
#include "platform/ui/CommandInterpreter.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/Window.hpp"
#include "devbackend/FakeBackend.hpp"
#include "support/Harness.hpp"

namespace signintest {

using nlohmann::json;

class SignInTest : public testsupport::Harness {
protected:
    SignInTest() {
        EXPECT_TRUE(backend.start());
        backend.useForApplication();
        norvanta::registerScreens();
        norvanta::appDelegate().setWindow(window);
        norvanta::addExecutableCommands(commands);
        // The services' sessions belong to the process; a test starts without any.
        platform::services::FacebookAccessToken::setCurrent(std::nullopt);
        platform::services::FacebookLoginInterface::reset();
        platform::services::FacebookGraphService::reset();
        platform::services::GoogleSignInInterface::reset();
    }

    // The start screen's stack as the window's root, as start-up shows it.
    void showStartScreen() {
        window->setRootViewController(norvanta::appDelegate().mainStoryBoard()->instantiateInitialViewController());
        window->makeKeyAndVisible();
        settle();
    }

    // Runs what is due now and lets short animations (overlays, alerts) finish.
    void settle() {
        runUntilIdle();
        advance(0.5);
        runUntilIdle();
    }

    platform::ui::CommandInterpreter::Result run(const std::string& line) {
        auto result = commands.execute(line);
        settle();
        return result;
    }
    // A command that must work.
    platform::ui::CommandInterpreter::Result ok(const std::string& line) {
        auto result = run(line);
        EXPECT_TRUE(result.ok) << line << ": " << result.message;
        return result;
    }

    json screen() { return json::parse(commands.execute("show json").message); }
    std::string screenName() { return screen().value("screen", ""); }
    // The class of the window's root screen ("TabsController" once signed in).
    std::string rootName() {
        auto root = window->rootViewController();
        return root ? root->className() : "";
    }
    json element(const std::string& id) {
        const json shown = screen();
        for (const auto& e : shown["elements"])
            if (e.value("id", "") == id) return e;
        return nullptr;
    }
    json alert() { return screen().value("alert", json()); }

    // Pumps until the condition holds (replies come over real HTTP), then settles.
    bool waitUntil(const std::function<bool()>& condition) {
        bool held = runUntil(condition);
        settle();
        return held;
    }
    bool waitForScreen(const std::string& name) {
        return waitUntil([&] { return screenName() == name; });
    }
    bool waitForAlert() {
        return waitUntil([&] { return !alert().is_null(); });
    }
    bool waitForRequests(const std::string& endpoint, std::size_t count) {
        return waitUntil([&] { return backend.requests(endpoint).size() >= count; });
    }

    // Waits until no progress overlay covers the view: the request behind it has been answered
    // and its completion has run (also on a screen no longer in the window).
    bool waitForOverlayGone(const std::shared_ptr<platform::ui::View>& view) {
        // An overlay fading out (alpha already 0) is gone once the clock lets its animation end.
        waitUntil([&] {
            auto hud = view->viewWithIdentifier("hud");
            return !hud || hud->alpha == 0;
        });
        const bool gone = !view->viewWithIdentifier("hud");
        EXPECT_TRUE(gone) << "the overlay stayed";
        return gone;
    }

    // The screen of that class shown highest (under an alert too).
    template <typename T>
    std::shared_ptr<T> front() {
        // The shown content first, then what is presented over it (higher, so it wins): a
        // screen stays found while an alert is presented over its container.
        std::shared_ptr<T> found;
        std::function<void(const std::shared_ptr<platform::ui::ViewController>&, int)> visit =
            [&](const std::shared_ptr<platform::ui::ViewController>& at, int depth) {
                if (!at || depth > 16) return;
                if (auto match = std::dynamic_pointer_cast<T>(at)) found = match;
                if (auto content = at->contentViewController(); content != at) visit(content, depth + 1);
                visit(at->presentedViewController(), depth + 1);
            };
        visit(window->rootViewController(), 0);
        return found;
    }
    std::shared_ptr<platform::ui::NavigationController> stack() {
        return std::dynamic_pointer_cast<platform::ui::NavigationController>(window->rootViewController());
    }

    static devbackend::ScriptedReply reply(const json& body) { return devbackend::ScriptedReply::json(body); }

    devbackend::FakeBackend backend;
    std::shared_ptr<platform::ui::Window> window = std::make_shared<platform::ui::Window>();
    platform::ui::CommandInterpreter commands;
};

}  // namespace signintest
