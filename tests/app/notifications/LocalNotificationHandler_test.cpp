/*
 * Schedules reminders through LocalNotificationHandler and checks what the notification centre
 * then holds or delivers, and what gets logged. A test calls setNotification with a body, an id, a
 * date string, a display day and a repeat text, then reads the result back through pending(),
 * which waits for the centre to finish. Time comes from the harness clock, which some tests move
 * by hand, so whether a date is past depends on that clock and not on the day of the run. The last
 * test stands apart and checks the lists behind the time picker.
 */
#include "app/notifications/LocalNotificationHandler.hpp"

#include <gtest/gtest.h>

#include "app/notifications/RepeatInterval.hpp"
#include "app/notifications/TimeOptions.hpp"
#include "platform/foundation/TimeZone.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/notifications/LocalNotificationScheduler.hpp"
#include "platform/services/notifications/NotificationRequest.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"
#include "platform/services/notifications/UserNotificationTestHooks.hpp"
#include "NotificationTestSupport.hpp"

using namespace norvanta;
using namespace platform::services;
using platform::foundation::DateComponents;
using platform::foundation::TimeZone;

namespace {

class LocalNotificationHandlerTest : public testsupport::NotificationHarness {
protected:
    // The current zone belongs to the whole process and one test sets it to Berlin; putting UTC
    // back here keeps that choice from reaching tests that run later.
    ~LocalNotificationHandlerTest() override { TimeZone::setCurrent(TimeZone::utc()); }

    std::vector<NotificationRequest> pending() {
        // A request may still be on its way to the centre when setNotification returns, so the
        // list is asked for only once the centre is idle.
        UserNotificationTestHooks::waitUntilIdle();
        std::vector<NotificationRequest> out;
        UserNotificationCenter::current().getPendingNotificationRequests(
            [&](std::vector<NotificationRequest> list) { out = std::move(list); });
        // The answer comes through a callback that writes to the local list by reference. It must
        // have run before the return, or the list could come back empty and the callback could
        // write to a variable that is gone.
        UserNotificationTestHooks::waitUntilIdle();
        return out;
    }
    // Uses the same id on each call, so a loop over several repeat texts keeps a single pending
    // request that each call replaces. Anything but exactly one request gives nullopt, which the
    // caller turns into a failure.
    std::optional<CalendarNotificationTrigger> triggerOf(const std::string& repeat) {
        LocalNotificationHandler().setNotification("Time for a walk", "walk_42", "2027-12-20 07:30:00", "Dec-20, 2027",
                                                   repeat);
        auto list = pending();
        if (list.size() != 1) return std::nullopt;
        return list[0].trigger;
    }
    // The moment the clock reads this, UTC.
    void setNow(double secondsSince1970) { clock().setWallTime(secondsSince1970 - clock().monotonic()); }
};

// Expected trigger parts, with the time fixed at 07:30:00. A part passed as nullopt stays unset
// and is compared as unset: a day of 20 alone means the 20th of each month, and does not equal a
// trigger that also names a month. Weekdays count from Sunday as 1.
DateComponents parts(std::optional<int> y, std::optional<int> mo, std::optional<int> d, std::optional<int> wd) {
    DateComponents c{.year = y, .month = mo, .day = d, .hour = 7, .minute = 30, .second = 0};
    c.weekday = wd;
    return c;
}

}  // namespace

TEST_F(LocalNotificationHandlerTest, AWeeklyWalkReminderIsOnePendingRequestAsTheCentreShowsIt) {
    // A zone other than UTC makes a wrong conversion visible: 07:30 in Berlin in December is 06:30
    // UTC, so a trigger built in UTC would hold hour 6 instead of 7.
    TimeZone::setCurrent(*TimeZone::named("Europe/Berlin"));
    platform::runtime::LogCapture log;
    LocalNotificationHandler().setNotification("Time for a walk", "walk_42", "2026-12-20 07:30:00", "Dec-20, 2026",
                                               "Every week");
    auto list = pending();
    ASSERT_EQ(list.size(), 1u);
    const auto& r = list[0];
    EXPECT_EQ(r.identifier, "walk_42");
    EXPECT_EQ(r.content.title, "walk reminder");
    EXPECT_EQ(r.content.body, "Time for a walk");
    // The display day travels with the request exactly as given, apart from the date string that
    // sets the trigger.
    EXPECT_EQ(r.content.userInfo, nlohmann::json({{"date", "Dec-20, 2026"}}));
    EXPECT_EQ(r.content.sound, NotificationSound::defaultSound());
    ASSERT_TRUE(r.trigger.has_value());
    EXPECT_TRUE(r.trigger->repeats);
    // Sunday, 07:30:00 on the wall clock of the device's zone.
    EXPECT_EQ(r.trigger->dateComponents, parts(std::nullopt, std::nullopt, std::nullopt, 1));
    EXPECT_TRUE(log.contains("dateStr : 2026-12-20 07:30:00"));
}

// The text must match exactly, capitals included. "Every day" drops year, month and day and
// repeats, while "every day", like the empty text, counts as no repeat and keeps the full date.
TEST_F(LocalNotificationHandlerTest, TheRepeatTextChoosesTheMatchedParts) {
    struct Case {
        const char* repeat;
        DateComponents expected;
        bool repeats;
    };
    // 2027-12-20 is a Monday.
    const std::vector<Case> cases = {
        {"Every day", parts(std::nullopt, std::nullopt, std::nullopt, std::nullopt), true},
        {"Every week", parts(std::nullopt, std::nullopt, std::nullopt, 2), true},
        {"Every month", parts(std::nullopt, std::nullopt, 20, std::nullopt), true},
        {"Every year", parts(std::nullopt, 12, 20, std::nullopt), true},
        // Not repeating: once, on its own date and time.
        {"none", parts(2027, 12, 20, std::nullopt), false},
        {"None", parts(2027, 12, 20, std::nullopt), false},
        {"every day", parts(2027, 12, 20, std::nullopt), false},
        {"", parts(2027, 12, 20, std::nullopt), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repeat);
        auto trigger = triggerOf(c.repeat);
        ASSERT_TRUE(trigger.has_value());
        EXPECT_EQ(trigger->dateComponents, c.expected);
        EXPECT_EQ(trigger->repeats, c.repeats);
    }
}

// The title is the id up to its first underscore plus " reminder", so "feed_the_dog" gives "feed
// reminder"; an id without an underscore is used whole. Four calls with three different ids leave
// three requests.
TEST_F(LocalNotificationHandlerTest, TheSameIdReplacesAndTitlesComeFromTheIdsFirstPiece) {
    LocalNotificationHandler handler;
    handler.setNotification("first", "walk_1", "2027-01-01 08:00:00", "Jan-01, 2027", "Every day");
    handler.setNotification("second", "walk_1", "2027-01-02 09:00:00", "Jan-02, 2027", "None");
    handler.setNotification("plain", "walk", "2027-01-02 09:00:00", "Jan-02, 2027", "None");
    handler.setNotification("many", "feed_the_dog", "2027-01-02 09:00:00", "Jan-02, 2027", "None");
    auto list = pending();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].identifier, "walk_1");
    EXPECT_EQ(list[0].content.body, "second");
    EXPECT_EQ(list[0].content.title, "walk reminder");
    EXPECT_EQ(list[1].content.title, "walk reminder");
    EXPECT_EQ(list[2].content.title, "feed reminder");
}

TEST_F(LocalNotificationHandlerTest, ARefusedReplacementLeavesThePendingReminderOfThatIdAsItWas) {
    LocalNotificationHandler handler;
    handler.setNotification("first", "r20", "2027-01-01 08:00:00", "Jan-01, 2027", "Every day");
    auto before = pending();
    ASSERT_EQ(before.size(), 1u);
    // The clock reads 2026-12-14: a one-off for 2020 never fires; an unreadable date neither.
    for (const char* at : {"2020-01-01 09:00:00", "01.01.2027 09:00"}) {
        SCOPED_TRACE(at);
        std::optional<std::string> failure;
        handler.setNotification("replacement", "r20", at, "Jan-01, 2020", "None",
                                [&](std::optional<std::string> why) { failure = why; });
        // Compares the whole request, so a changed body or trigger would show as well. pending()
        // also waits for the centre, which is why the failure callback's result is read only after
        // it.
        EXPECT_EQ(pending(), before);
        EXPECT_TRUE(failure.has_value());
    }
}

// An unreadable date is refused even for "Every day", where only the time of day would be matched.
// The two refusals log different messages.
TEST_F(LocalNotificationHandlerTest, UnreadableOrPastDatesSetNothing) {
    platform::runtime::LogCapture log;
    LocalNotificationHandler handler;
    handler.setNotification("b", "walk_1", "20.12.2027 07:30", "Dec-20, 2027", "Every day");
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(log.contains("Reminder not set, unreadable date : 20.12.2027 07:30"));
    // The clock reads 2026-12-14: a one-off reminder for the day before can never fire.
    handler.setNotification("b", "walk_2", "2026-12-13 07:30:00", "Dec-13, 2026", "None");
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(log.contains("Uh oh! We had an error: "));
}

TEST_F(LocalNotificationHandlerTest, AOneOffReminderFiresOnItsDateNotAtTheNextMatchingTime) {
    struct Delegate : UserNotificationCenterDelegate {
        std::vector<std::string> seen;
        void willPresent(UserNotificationCenter&, const UserNotification& n, std::function<void(unsigned)> d) override {
            seen.push_back(n.title + "|" + n.body);
            d(presentationAlert);
        }
    };
    auto delegate = std::make_shared<Delegate>();
    UserNotificationCenter::current().setDelegate(delegate);
    // Now 2026-12-14 17:53:17 UTC; the reminder is for tomorrow 17:55.
    LocalNotificationHandler().setNotification("Time for a walk", "walk_1", "2026-12-15 17:55:00", "Dec-15, 2026", "None");
    UserNotificationTestHooks::waitUntilIdle();
    // From 17:53:17 to 17:56:37, past 17:55 on the day before the reminder. A trigger that matched
    // only the time of day would fire here.
    advance(200);
    UserNotificationTestHooks::waitUntilIdle();
    runUntilIdle();
    EXPECT_TRUE(delegate->seen.empty());
    // A full day more gives 17:56:37 on the 15th, past the reminder's own moment. Having fired
    // once, it is no longer pending.
    advance(86400);
    UserNotificationTestHooks::waitUntilIdle();
    runUntilIdle();
    EXPECT_EQ(delegate->seen, (std::vector<std::string>{"walk reminder|Time for a walk"}));
    EXPECT_TRUE(pending().empty());
}

// The display day decides, not the trigger date. The triggers lie in January 2027, so none has
// fired when the clock reaches 21 December and a missing request can only have been removed.
// Repeating reminders stay, and so do those whose display day is empty or unreadable.
TEST_F(LocalNotificationHandlerTest, RemovePastRemindersTakesOneOffsMoreThanADayPastTheirDisplayDay) {
    LocalNotificationHandler handler;
    // Reminders for 2027 whose display day is 20 December 2026.
    handler.setNotification("b", "once_1", "2027-01-05 07:30:00", "Dec-20, 2026", "None");
    handler.setNotification("b", "weekly_2", "2027-01-05 07:30:00", "Dec-20, 2026", "Every week");
    handler.setNotification("b", "later_3", "2027-01-05 07:30:00", "Dec-21, 2026", "None");
    handler.setNotification("b", "nodate_4", "2027-01-05 07:30:00", "", "None");
    handler.setNotification("b", "bad_5", "2027-01-05 07:30:00", "20/12/2026", "None");
    ASSERT_EQ(pending().size(), 5u);

    const double dec21 = 1797811200;  // 2026-12-21 00:00:00 UTC, exactly a day after the start of the 20th
    setNow(dec21);
    handler.removePastReminders();
    EXPECT_EQ(pending().size(), 5u);

    // The limit itself still counts as current; one second later "once_1" goes. "later_3" has a
    // display day one day on, so its own limit is a day away.
    setNow(dec21 + 1);
    handler.removePastReminders();
    auto list = pending();
    std::vector<std::string> ids;
    for (const auto& r : list) ids.push_back(r.identifier);
    EXPECT_EQ(ids, (std::vector<std::string>{"weekly_2", "later_3", "nodate_4", "bad_5"}));
}

// The picker offers "None" while the enum's raw value is "none", so the picker's text does not
// convert to a RepeatInterval. The handler treats both as a one-off reminder.
TEST(TimeOptions, ThePickerListsAndTheRepeatTexts) {
    EXPECT_EQ(TimeOptions::hours().size(), 12u);
    EXPECT_EQ(TimeOptions::hours().front(), "01");
    EXPECT_EQ(TimeOptions::hours()[8], "09");
    EXPECT_EQ(TimeOptions::hours().back(), "12");
    EXPECT_EQ(TimeOptions::minutes().size(), 60u);
    EXPECT_EQ(TimeOptions::minutes().front(), "00");
    EXPECT_EQ(TimeOptions::minutes().back(), "59");
    EXPECT_EQ(TimeOptions::amPm(), (std::vector<std::string>{"am", "pm"}));
    EXPECT_EQ(TimeOptions::repeatIntervals(),
              (std::vector<std::string>{"None", "Every day", "Every week", "Every month", "Every year"}));
    EXPECT_EQ(rawValue(RepeatInterval::none), "none");
    EXPECT_EQ(RepeatIntervalFromRawValue("Every month"), RepeatInterval::everyMonth);
    EXPECT_FALSE(RepeatIntervalFromRawValue("None").has_value());
}
