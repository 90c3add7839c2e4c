/*
 * Follows the application through launch, background, foreground and termination by comparing a
 * trace that the delegate writes, and checks links and push registration. Application is a shared
 * object, so its state, link opener and openable schemes carry over from one step to the next.
 * Life cycle changes and incoming links reach the delegate inside the call, whereas the answer to
 * a push registration is queued and needs runUntilIdle.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/runtime/RunLoop.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"

using namespace platform::ui;

namespace {
// Adds one string for each callback, so a single comparison covers which calls came, in what order
// and with what arguments.
struct TraceDelegate : ApplicationDelegate {
    std::vector<std::string> trace;
    std::function<void()> afterLaunch;
    std::shared_ptr<Window> window_;
    std::shared_ptr<Window> window() const override { return window_; }
    // Traced because the application hands over a window before it reports the launch; the
    // delegate itself never creates one.
    void setWindow(std::shared_ptr<Window> w) override {
        trace.push_back("setWindow");
        window_ = std::move(w);
    }
    bool didFinishLaunchingWithOptions(Application&, const nlohmann::json& options) override {
        trace.push_back("launch:" + options.dump());
        // Posted instead of called, so the checks run when the main loop turns, after launching
        // has finished and the application is active.
        if (afterLaunch) platform::runtime::RunLoop::main().post(afterLaunch);
        return true;
    }
    void applicationWillResignActive(Application&) override { trace.push_back("resign"); }
    void applicationDidEnterBackground(Application&) override { trace.push_back("background"); }
    void applicationWillEnterForeground(Application&) override { trace.push_back("foreground"); }
    void applicationDidBecomeActive(Application&) override { trace.push_back("active"); }
    void applicationWillTerminate(Application&) override { trace.push_back("terminate"); }
    void didRegisterForRemoteNotificationsWithDeviceToken(Application&, const std::vector<std::uint8_t>& t) override {
        trace.push_back("registered:" + std::to_string(t.size()));
    }
    void didFailToRegisterForRemoteNotificationsWithError(Application&, const ApplicationError& e) override {
        trace.push_back("failed:" + e.localizedDescription);
    }
    bool openURLWithOptions(Application&, const std::string& url, const nlohmann::json& options) override {
        trace.push_back("open:" + url + options.dump());
        return true;
    }
    // Answers false where openURLWithOptions answers true, so the test can see that the delegate's
    // own answer is passed back to the caller.
    bool openURLWithSourceApplication(Application&, const std::string& url, const std::optional<std::string>& source,
                                      const nlohmann::json&) override {
        trace.push_back("openFrom:" + url + "|" + source.value_or("-"));
        return false;
    }
};

using ApplicationTest = testsupport::Harness;
}  // namespace

TEST_F(ApplicationTest, MainLaunchesRunsTheLifeCycleInThePlatformsOrderAndEndsAtTermination) {
    // Declared out here because the checks use it by reference; it stays null until the factory
    // given to applicationMain fills it.
    std::shared_ptr<TraceDelegate> delegate;
    auto& app = Application::shared();
    // Runs inside applicationMain, from the main loop. Its terminate call is what ends the loop
    // and lets applicationMain return.
    auto checks = [&] {
        EXPECT_EQ(app.applicationState(), Application::State::active);
        ASSERT_TRUE(delegate->window());
        EXPECT_TRUE(delegate->window()->isKeyWindow()) << "made key after launching";
        app.enterForeground();  // already in front: ignored
        // From active this gives two entries, resign and then background; the way back likewise
        // gives foreground and then active.
        app.enterBackground();
        app.enterBackground();  // already away: ignored
        EXPECT_EQ(app.applicationState(), Application::State::background);
        app.enterForeground();
        app.resignActive();
        app.becomeActive();
        EXPECT_TRUE(app.openFromOutside("fb1://x", "com.example.browser"));
        EXPECT_FALSE(app.openFromOutsideWithSourceApplication("g:/y", std::nullopt));
        app.resignActive();
        app.terminate();
        app.terminate();  // once only
    };
    // The factory makes the delegate during launch, and the last argument becomes the launch
    // options, traced as launch:{"k":1}.
    int status = applicationMain(0, nullptr, [&] {
        delegate = std::make_shared<TraceDelegate>();
        delegate->afterLaunch = checks;
        return delegate;
    }, {{"k", 1}});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(delegate->trace,
              (std::vector<std::string>{"setWindow", "launch:{\"k\":1}", "active", "resign", "background", "foreground",
                                        "active", "resign", "active",
                                        "open:fb1://x{\"sourceApplication\":\"com.example.browser\"}", "openFrom:g:/y|-",
                                        "resign", "terminate"}));
    EXPECT_EQ(app.applicationState(), Application::State::notRunning);
    // The delegate would have answered true, so false shows that it was not asked.
    EXPECT_FALSE(app.openFromOutside("fb1://late")) << "nothing reaches a terminated application";
}

TEST_F(ApplicationTest, RemoteNotificationRegistrationAnswersLaterWithTheScriptedOutcome) {
    auto delegate = std::make_shared<TraceDelegate>();
    auto& app = Application::shared();
    app.launch(delegate);
    // Drops the launch entries, so the trace holds only what registration adds.
    delegate->trace.clear();
    app.registerForRemoteNotifications();
    EXPECT_TRUE(delegate->trace.empty());
    runUntilIdle();
    // The number is the length of the device token in bytes.
    EXPECT_EQ(delegate->trace, std::vector<std::string>{"registered:32"});
    EXPECT_TRUE(app.isRegisteredForRemoteNotifications());
    // Scripts a failure for the next registration, which must also clear the registered flag left
    // by the earlier success.
    app.setRemoteNotificationOutcome(ApplicationError{3010, "remote notifications are not supported"});
    app.registerForRemoteNotifications();
    runUntilIdle();
    EXPECT_EQ(delegate->trace.back(), "failed:remote notifications are not supported");
    EXPECT_FALSE(app.isRegisteredForRemoteNotifications());

    std::vector<std::string> browser;
    // Receives the links the application sends out. Text that is no link is refused before it gets
    // here, so the vector ends with one entry.
    app.setLinkOpener([&](const std::string& link) { browser.push_back(link); });
    EXPECT_TRUE(app.openURL("https://example.org/legal/termsofuse.html"));
    EXPECT_FALSE(app.openURL("no link"));
    EXPECT_EQ(browser, std::vector<std::string>{"https://example.org/legal/termsofuse.html"});
}

TEST_F(ApplicationTest, CanOpenOnlyLinksTheDeviceHasAnApplicationFor) {
    auto& app = Application::shared();
    // The last link shows that the case of the scheme does not matter.
    for (const char* link : {"https://example.org/help", "http://h", "mailto:a@b.org", "HTTPS://Example.org"})
        EXPECT_TRUE(app.canOpenURL(link)) << link;
    for (const char* link : {"", "help", "https://", "https:///path", "ftp://example.org", "mailto:", "norvanta://x"})
        EXPECT_FALSE(app.canOpenURL(link)) << link;
    // Replaces the set instead of adding to it, which is why https is refused afterwards.
    app.setOpenableSchemes({"norvanta"});
    EXPECT_TRUE(app.canOpenURL("norvanta://x"));
    EXPECT_FALSE(app.canOpenURL("https://example.org"));
    // The set belongs to the shared application, so web and mail links have to be allowed again
    // for later tests.
    app.setOpenableSchemes({"http", "https", "mailto", "tel"});
}
