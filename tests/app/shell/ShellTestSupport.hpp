#pragma once
// What the application-shell tests share: the screens registered, a fake back end the
// application talks to, and the application launched with its delegate.
#include <string>

#include <nlohmann/json.hpp>

#include "app/shell/ScreenRegistry.hpp"
#include "platform/ui/ViewController.hpp"
#include "app/shell/AppDelegate.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Window.hpp"
#include "devbackend/FakeBackend.hpp"
#include "support/Harness.hpp"

namespace shelltest {

class ShellTest : public testsupport::Harness {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.start());
        backend.useForApplication();
        norvanta::registerScreens();
    }

    static platform::foundation::UserDefaults& defaults() { return platform::foundation::UserDefaults::standard(); }
    static void signIn(const std::string& userId) { defaults().set("userId", userId); }

    // Launches the application with its delegate and lets the launch's follow-up work run.
    void launch() {
        platform::ui::Application::shared().launch(norvanta::appDelegatePointer());
        runUntilIdle();
    }

    static std::shared_ptr<platform::ui::ViewController> root() {
        auto window = norvanta::appDelegate().window();
        return window ? window->rootViewController() : nullptr;
    }
    // The class of the screen in front, through containers.
    static std::string frontClass() {
        auto screen = root();
        while (screen && screen->contentViewController()) screen = screen->contentViewController();
        return screen ? screen->className() : "";
    }
    static nlohmann::json tree(const std::string& path) { return platform::database::DatabaseTestHooks::dump(path); }

    devbackend::FakeBackend backend;
};

}  // namespace shelltest
