/*
 * Checks that the notification center passes foreground deliveries and openings to its delegate
 * later, on the main queue, and that title and text are read out of a remote payload. The test
 * calls the center first, then drains the queue with runUntilIdle before it looks at any result.
 * The options the delegate hands to its completion go back to the caller and also decide whether
 * the banner presenter runs. The center is shared, so what is installed on it outlives the test
 * body unless removed.
 */
#include <gtest/gtest.h>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"
#include "support/Harness.hpp"

using namespace platform::services;

namespace {
// Writes both kinds of call into one vector, so their relative order can be compared; a
// notification without "k" leaves nothing after the colon.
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
    // Keeps the completion of the latest opening, so the test can show that the center waits for
    // it instead of answering by itself.
    std::function<void()> pending;
};

using UserNotificationCenterTest = testsupport::Harness;
}  // namespace

TEST_F(UserNotificationCenterTest, DelegateHearsOnTheMainQueueAndCompletesOnce) {
    platform::runtime::LogCapture log;
    auto& center = UserNotificationCenter::current();
    auto delegate = std::make_shared<CenterDelegate>();
    center.setDelegate(delegate);

    std::vector<std::string> banners;
    center.setBannerPresenter([&](const UserNotification& n) { banners.push_back(n.title + ": " + n.body); });
    std::vector<unsigned> presented;
    center.deliverInForeground({"1", "t", "b", {{"k", "v"}}}, [&](unsigned o) { presented.push_back(o); });
    int opened = 0;
    center.open({{"2", "", "", {{"k", "w"}}}}, [&] { ++opened; });
    EXPECT_TRUE(delegate->seen.empty());
    runUntilIdle();
    EXPECT_EQ(delegate->seen, (std::vector<std::string>{"present:v", "open:w"}));
    // One entry, although willPresent calls done twice: the later presentationNone neither reaches
    // the caller nor replaces the first answer.
    EXPECT_EQ(presented, (std::vector<unsigned>{presentationAlert | presentationSound | presentationBadge}));
    EXPECT_EQ(banners, (std::vector<std::string>{"t: b"})) << "the alert the delegate asked for is shown";
    EXPECT_TRUE(log.contains("called twice"));
    EXPECT_EQ(opened, 0);
    delegate->pending();
    EXPECT_EQ(opened, 1);

    // Without a delegate the device side still hears back.
    delegate.reset();
    // Resetting the test's pointer was enough to remove the delegate, so the center does not keep
    // it alive.
    center.open({}, [&] { ++opened; });
    center.deliverInForeground({}, [&](unsigned o) { presented.push_back(o); });
    runUntilIdle();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(presented.back(), presentationNone);
    EXPECT_EQ(banners.size(), 1u) << "nobody asked for an alert";
    // The presenter refers to the local banners vector, so it must not stay installed after this
    // test.
    center.setBannerPresenter(nullptr);
}

// A string alert is body text only, values that are not strings become empty, and without an aps
// object the top level is read instead. The whole payload is kept as userInfo in each case.
TEST(RemoteNotification, TitleAndBodyComeFromTheAlertOfTheDevicesPayload) {
    struct Case {
        const char* payload;
        const char* title;
        const char* body;
    };
    for (const Case& c : {Case{R"({"aps":{"alert":{"title":"Norvanta","body":"Hi"}},"custom":{"a":{"postID":"7"}}})", "Norvanta", "Hi"},
                          Case{R"({"aps":{"alert":"Hi"}})", "", "Hi"},
                          Case{R"({"aps":{"alert":{"title":1,"body":null}}})", "", ""},
                          Case{R"({"title":"T","alert":"B"})", "T", "B"},
                          Case{R"({"aps":"x","title":"T"})", "T", ""}}) {
        SCOPED_TRACE(c.payload);
        auto payload = nlohmann::json::parse(c.payload);
        auto n = remoteNotification(payload);
        EXPECT_EQ(n.title, c.title);
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.userInfo, payload);
    }
}
