/*
 * Exercises the notification centre end to end: requests go in, wait in a pending list that is
 * also written to a file, fall due on a manual clock, and then turn up in the delivered list, at
 * the delegate and as a banner. The centre answers on a queue of its own, so the fixture's helpers
 * start a call, wait for that queue and only then read what came back. Resetting the test hooks
 * stands for the end of a process: memory is dropped and the file stays. Time is moved through the
 * fixture, which lets the queues settle before a test looks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "platform/services/notifications/LocalNotificationScheduler.hpp"
#include "platform/services/notifications/NotificationRequest.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"
#include "platform/services/notifications/UserNotificationTestHooks.hpp"
#include "support/Harness.hpp"

using namespace platform::services;
using platform::foundation::DateComponents;

namespace {

// The manual clock starts at 2026-12-14 17:53:17 UTC; the harness pins UTC.
constexpr double kStart = 1797270797.0;

// Answers at once with alert and sound. Each entry joins identifier and title, as in "daily:daily
// reminder", so one comparison checks which notifications came and in what order.
struct PresentingDelegate : UserNotificationCenterDelegate {
    std::vector<std::string> presented;
    void willPresent(UserNotificationCenter&, const UserNotification& n, std::function<void(unsigned)> done) override {
        presented.push_back(n.identifier + ":" + n.title);
        done(presentationAlert | presentationSound);
    }
};

class LocalNotificationsTest : public testsupport::Harness {
protected:
    // The centre is reached through a shared accessor, so state left by another test would show up
    // here. Clearing before and after keeps the neighbours apart.
    LocalNotificationsTest() { UserNotificationTestHooks::reset(); }
    ~LocalNotificationsTest() override { UserNotificationTestHooks::reset(); }

    UserNotificationCenter& center() { return UserNotificationCenter::current(); }

    static NotificationRequest request(std::string id, std::string title, DateComponents at, bool repeats) {
        // Body, user info and sound are the same in every request built here, so two requests
        // differ just in identifier, title, time and repeating. The equality checks below rest on
        // that.
        return NotificationRequest::requestWithIdentifier(
            std::move(id), {std::move(title), "body", {{"date", "Dec-14, 2026"}}, NotificationSound::defaultSound()},
            CalendarNotificationTrigger::triggerWithDateMatchingComponents(at, repeats));
    }
    std::optional<NotificationError> add(NotificationRequest r) {
        std::optional<NotificationError> answer;
        std::atomic<bool> offMain{false};
        // The handler writes to locals by reference from another thread, so the wait below must
        // come before the function returns. It also ensures that the answer has been written
        // before it is read.
        center().addNotificationRequest(std::move(r), [&](std::optional<NotificationError> e) {
            answer = std::move(e);
            offMain = !platform::runtime::isMainThread();
        });
        UserNotificationTestHooks::waitUntilIdle();
        EXPECT_TRUE(offMain.load()) << "answers on the centre's own queue";
        return answer;
    }
    std::vector<NotificationRequest> pending() {
        std::vector<NotificationRequest> out;
        center().getPendingNotificationRequests([&](std::vector<NotificationRequest> list) { out = std::move(list); });
        UserNotificationTestHooks::waitUntilIdle();
        return out;
    }
    std::vector<DeliveredNotification> delivered() {
        std::vector<DeliveredNotification> out;
        center().getDeliveredNotifications([&](std::vector<DeliveredNotification> list) { out = std::move(list); });
        UserNotificationTestHooks::waitUntilIdle();
        return out;
    }
    // Moves the clock, then lets the centre's queue and the main queue settle.
    void advanceAndSettle(double seconds) {
        advance(seconds);
        UserNotificationTestHooks::waitUntilIdle();
        runUntilIdle();
    }
    // Leaves year, month and day unset, so the trigger matches a time of day and not one date: a
    // repeating 17:55:00 comes round daily.
    static DateComponents hms(int h, int m, int s) { return {.hour = h, .minute = m, .second = s}; }
};

}  // namespace

TEST_F(LocalNotificationsTest, AddingReplacesByIdentifierAndRemovingTakesOnlyTheNamedOnes) {
    EXPECT_FALSE(add(request("walk_1", "first", hms(7, 30, 0), false)));
    // The same identifier replaces the stored request: title, time and repeat flag come from this
    // second one, and the list holds two entries after the third add.
    EXPECT_FALSE(add(request("walk_1", "second", hms(8, 0, 0), true)));
    EXPECT_FALSE(add(request("feed_2", "other", hms(9, 0, 0), false)));
    auto list = pending();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], request("walk_1", "second", hms(8, 0, 0), true));
    EXPECT_EQ(list[1].identifier, "feed_2");

    // An identifier that is not pending is ignored and does not stop the known one beside it from
    // being removed.
    center().removePendingNotificationRequestsWithIdentifiers({"walk_1", "unknown"});
    list = pending();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].identifier, "feed_2");
    center().removeAllPendingNotificationRequests();
    EXPECT_TRUE(pending().empty());
}

TEST_F(LocalNotificationsTest, RefusedRequestsAreAnsweredWithAnErrorAndNotKept) {
    // February 31 matches no calendar date, so a trigger on it could not fire even when it
    // repeats. The centre has to say so when it is added, or the entry would wait in the list for
    // good.
    auto never = hms(7, 0, 0);
    never.month = 2;
    never.day = 31;
    auto error = add(request("x", "t", never, true));
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->localizedDescription.empty());
    EXPECT_TRUE(add(request("", "t", hms(7, 0, 0), false)).has_value());
    EXPECT_TRUE(pending().empty());
}

TEST_F(LocalNotificationsTest, PendingRequestsAreKeptAcrossLaunches) {
    ASSERT_FALSE(add(request("walk_1", "walk reminder", hms(7, 30, 0), true)));
    ASSERT_FALSE(add(request("feed_2", "feed reminder", {.hour = 9, .weekday = 1}, false)));
    UserNotificationTestHooks::reset();  // a new process: only the file remains
    auto list = pending();
    ASSERT_EQ(list.size(), 2u);
    // Comparing whole requests shows that the trigger's components and the repeat flag survive the
    // file too, not just the identifiers.
    EXPECT_EQ(list[0], request("walk_1", "walk reminder", hms(7, 30, 0), true));
    EXPECT_EQ(list[1], request("feed_2", "feed reminder", {.hour = 9, .weekday = 1}, false));

    // A damaged file gives an empty list, not a crash.
    UserNotificationTestHooks::reset();
    {
        // The inner block closes the stream, so the broken JSON is on disk before the centre reads
        // it. The reset above matters too: without it the list could come from memory.
        std::ofstream damaged(dataFolder() / "pending-notifications.json");
        damaged << R"({"pending": [{"identifier": 3}, 7)";
    }
    EXPECT_TRUE(pending().empty());
}

TEST_F(LocalNotificationsTest, ADueRequestReachesTheDelegateOnTheClockAndShowsABanner) {
    auto delegate = std::make_shared<PresentingDelegate>();
    center().setDelegate(delegate);
    std::vector<std::string> banners;
    center().setBannerPresenter([&](const UserNotification& n) { banners.push_back(n.title); });

    // 17:53:17 now: once at 18:00:00, daily at 17:55:00.
    ASSERT_FALSE(add(request("once", "once reminder", hms(18, 0, 0), false)));
    ASSERT_FALSE(add(request("daily", "daily reminder", hms(17, 55, 0), true)));
    // It is 17:54:17 after this step, 43 seconds short of the earlier trigger.
    advanceAndSettle(60);
    EXPECT_TRUE(delegate->presented.empty());

    advanceAndSettle(43);  // 17:55:00
    EXPECT_EQ(delegate->presented, (std::vector<std::string>{"daily:daily reminder"}));
    advanceAndSettle(300);  // 18:00:00
    EXPECT_EQ(delegate->presented, (std::vector<std::string>{"daily:daily reminder", "once:once reminder"}));
    EXPECT_EQ(banners, (std::vector<std::string>{"daily reminder", "once reminder"}));

    // The one-off has left the pending list; the daily one waits for tomorrow.
    auto list = pending();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].identifier, "daily");
    auto shown = delivered();
    ASSERT_EQ(shown.size(), 2u);
    // The start plus 60 and 43 seconds is 17:55:00, the moment the daily trigger names.
    EXPECT_EQ(shown[0].date.timeIntervalSince1970, kStart + 103);
    EXPECT_EQ(shown[1].notification.userInfo, nlohmann::json({{"date", "Dec-14, 2026"}}));

    // From 18:00:00 this lands on 17:55:00 the next day, exactly on the daily trigger. The total
    // of three shows that the one-off does not come a second time.
    advanceAndSettle(86400 - 300);
    EXPECT_EQ(delegate->presented.size(), 3u);
    EXPECT_EQ(delegate->presented.back(), "daily:daily reminder");
}

TEST_F(LocalNotificationsTest, WhatFellDueWhileAwayIsDeliveredWithoutReachingTheApplication) {
    ASSERT_FALSE(add(request("once", "once reminder", hms(18, 0, 0), false)));
    ASSERT_FALSE(add(request("daily", "daily reminder", hms(17, 55, 0), true)));
    UserNotificationTestHooks::reset();
    // The process was gone for a day; it starts again.
    clock().setWallTime(kStart + 86400);
    auto delegate = std::make_shared<PresentingDelegate>();
    // The delegate is set before the queues settle, so it would hear of these two if the centre
    // handed late deliveries to the application.
    center().setDelegate(delegate);
    UserNotificationTestHooks::waitUntilIdle();
    runUntilIdle();
    EXPECT_TRUE(delegate->presented.empty());
    EXPECT_EQ(delivered().size(), 2u);
    auto list = pending();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].identifier, "daily");
}

TEST_F(LocalNotificationsTest, ShownNotificationsOutliveARestartAndOnlyTheLatestHundredAreKept) {
    ASSERT_FALSE(add(request("once", "once reminder", hms(18, 0, 0), false)));
    ASSERT_FALSE(add(request("daily", "daily reminder", hms(17, 55, 0), true)));
    advanceAndSettle(103);  // 17:55:00
    advanceAndSettle(300);  // 18:00:00: both shown once
    auto before = delivered();
    ASSERT_EQ(before.size(), 2u);
    UserNotificationTestHooks::reset();  // a new process: only the file remains
    auto after = delivered();
    ASSERT_EQ(after.size(), 2u);
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].notification.identifier, before[i].notification.identifier);
        EXPECT_EQ(after[i].notification.title, before[i].notification.title);
        EXPECT_EQ(after[i].notification.userInfo, before[i].notification.userInfo);
        EXPECT_EQ(after[i].date.timeIntervalSince1970, before[i].date.timeIntervalSince1970);
    }

    // A daily reminder running for months: the file keeps the latest hundred, in order.
    for (int day = 0; day < 110; ++day) advanceAndSettle(86400);
    UserNotificationTestHooks::reset();
    after = delivered();
    ASSERT_EQ(after.size(), 100u);
    EXPECT_EQ(after.back().notification.identifier, "daily");
    // A hundred daily entries have 99 gaps of one day between the first and the last, so a skipped
    // or doubled day would change the span.
    EXPECT_EQ(after.back().date.timeIntervalSince1970 - after.front().date.timeIntervalSince1970, 99 * 86400.0);
}
