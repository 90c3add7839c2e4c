#pragma once
// Shared by the partner-discovery tests: the development back end on loopback with the
// application pointed at it, the screens registered, a signed-in user with a few other owners,
// a key window, and the realtime records the screens read.
#include <chrono>
#include <memory>
#include <thread>
#include <string>

#include <nlohmann/json.hpp>

#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/DeviceCommands.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/services/images/WebImage.hpp"
#include "platform/services/reachability/ReachabilityMonitor.hpp"
#include "platform/ui/CommandInterpreter.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Window.hpp"
#include "devbackend/DevBackend.hpp"
#include "devbackend/FakeBackend.hpp"
#include "support/Harness.hpp"
#include "support/TestImages.hpp"
#include "platform/graphics/ImageCodec.hpp"

namespace discoverytest {

using nlohmann::json;

class DiscoveryTest : public testsupport::Harness {
protected:
    DiscoveryTest() {
        platform::foundation::DeploymentSettings::current().set("requestTimeoutSeconds", "3");
        dev.attach(backend);
        EXPECT_TRUE(backend.start());
        backend.useForApplication();
        norvanta::registerScreens();
        norvanta::appDelegate().setWindow(window);
        norvanta::addExecutableCommands(commands);
        me = dev.addUser("me@example.org", "", {{"Name", "Me"}, {"gender", "female"}, {"latitude", 52.52}, {"longitude", 13.40}});
        norvanta::LoginDefaults().setUserId(me);
        platform::foundation::UserDefaults::standard().set("languageCode", "en");
        ben = dev.addUser("ben@example.org", "", {{"Name", "Ben%20B"}, {"age", "34"}, {"gender", "male"},
                                                  {"latitude", 52.53}, {"longitude", 13.41}});
        cleo = dev.addUser("cleo@example.org", "", {{"Name", "Cleo"}, {"gender", "female"}, {"latitude", 53.55},
                                                    {"longitude", 9.99}});
        platform::services::WebImage::clearMemory();
        // The process's database outlives a test; ids start again at 1 in each.
        for (const char* node : {"Users", "DataProtection", "Favourite", "RecentChatUserList"}) db(node).removeValue();
        runUntilIdle();
    }

    // The screen as the root of a tab's stack in the key window.
    template <typename T = platform::ui::ViewController>
    std::shared_ptr<T> showStack(norvanta::VCIdentifier identifier) {
        auto stack = std::dynamic_pointer_cast<platform::ui::NavigationController>(
            norvanta::NavigationHelper::shared().viewController(identifier, norvanta::StoryboardName::tabBar));
        EXPECT_TRUE(stack);
        window->setRootViewController(stack);
        window->makeKeyAndVisible();
        settle();
        return std::dynamic_pointer_cast<T>(stack->viewControllers().front());
    }
    std::shared_ptr<platform::ui::NavigationController> stack() const {
        return std::dynamic_pointer_cast<platform::ui::NavigationController>(window->rootViewController());
    }

    void settle() {
        runUntilIdle();
        advance(0.5);
        runUntilIdle();
    }
    bool waitUntil(const std::function<bool()>& condition) {
        bool held = runUntil(condition);
        settle();
        return held;
    }
    // Until no progress overlay covers the view (its request answered, its fade-out done); the
    // bound is generous, as a loaded machine may take long to answer.
    bool waitForOverlayGone(const std::shared_ptr<platform::ui::View>& view) {
        for (int i = 0; i < 1200; ++i) {
            settle();
            if (!view->viewWithIdentifier("hud")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ADD_FAILURE() << "the overlay stayed";
        return false;
    }
    platform::ui::CommandInterpreter::Result run(const std::string& line) {
        auto result = commands.execute(line);
        settle();
        return result;
    }
    // A command that must work; says why when it does not.
    bool ok(const std::string& line) {
        auto result = run(line);
        EXPECT_TRUE(result.ok) << line << ": " << result.message;
        return result.ok;
    }
    json screen() { return json::parse(commands.execute("show json").message); }
    json alert() { return screen().value("alert", json()); }
    std::string frontName() {
        auto nav = stack();
        return nav && !nav->viewControllers().empty() ? nav->viewControllers().back()->className() : "";
    }

    // Every GET is answered with one small PNG; `seen` hears each path.
    void servePictures(std::function<void(const std::string&)> seen) {
        auto png = platform::graphics::encodePNG(testsupport::solidBitmap(8, 6, 200, 10, 10));
        std::string bytes(png->begin(), png->end());
        backend.setGetHandler([bytes, seen](const std::string& path) -> std::optional<devbackend::ScriptedReply> {
            seen(path);
            return devbackend::ScriptedReply::text(bytes, 200, "image/png");
        });
    }

    static platform::database::DatabaseReference db(const std::string& path) {
        return platform::database::Database::database().reference(path);
    }
    static json tree(const std::string& path) { return platform::database::DatabaseTestHooks::dump(path); }

    devbackend::DevBackend dev;
    devbackend::FakeBackend backend;
    std::shared_ptr<platform::ui::Window> window = std::make_shared<platform::ui::Window>();
    platform::ui::CommandInterpreter commands{[this] { return window; }};
    std::string me, ben, cleo;

    // The device's network, back on whatever a test did.
    struct NetworkBack {
        ~NetworkBack() { platform::services::ReachabilityMonitor::setNetworkReachable(true); }
    } networkBack;
};

}  // namespace discoverytest
