#include <gtest/gtest.h>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"
#include "support/Harness.hpp"

using namespace platform::services;

namespace {
struct CenterDelegate : UserNotificationCenterDelegate {
    std::vector<std::string> seen;
    void willPresent(UserNotificationCenter&, const UserNotification& n, std::function<void(unsigned)> done) override {
        seen.push_back("present:" + n.userInfo.value("k", std::string()));
        done(presentationAlert | presentationSound | presentationBadge);
        done(presentationNone);  // a second call is ignored
    }
    void didReceive(UserNotificationCenter&, const NotificationResponse& r, std::function<void()> done) override {
        seen.push_back("open:" + r.notification.userInfo.value("k", std::string()));
        pending = std::move(done);  // completes later
    }
    std::function<void()> pending;
};

using UserNotificationCenterTest = testsupport::Harness;
}  // namespace

TEST_F(UserNotificationCenterTest, DelegateHearsOnTheMainQueueAndCompletesOnce) {
    platform::runtime::LogCapture log;
    auto& center = UserNotificationCenter::current();
    auto delegate = std::make_shared<CenterDelegate>();
    center.setDelegate(delegate);

    std::vector<unsigned> presented;
    center.deliverInForeground({"1", "t", "b", {{"k", "v"}}}, [&](unsigned o) { presented.push_back(o); });
    int opened = 0;
    center.open({{"2", "", "", {{"k", "w"}}}}, [&] { ++opened; });
    EXPECT_TRUE(delegate->seen.empty());
    runUntilIdle();
    EXPECT_EQ(delegate->seen, (std::vector<std::string>{"present:v", "open:w"}));
    EXPECT_EQ(presented, (std::vector<unsigned>{presentationAlert | presentationSound | presentationBadge}));
    EXPECT_TRUE(log.contains("called twice"));
    EXPECT_EQ(opened, 0);
    delegate->pending();
    EXPECT_EQ(opened, 1);

    // Without a delegate the device side still hears back.
    delegate.reset();
    center.open({}, [&] { ++opened; });
    center.deliverInForeground({}, [&](unsigned o) { presented.push_back(o); });
    runUntilIdle();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(presented.back(), presentationNone);
}
