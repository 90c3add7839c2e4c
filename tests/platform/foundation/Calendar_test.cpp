#include "platform/foundation/Calendar.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/Harness.hpp"

using namespace platform::foundation;

namespace {

Calendar in(const char* zone) { return Calendar(*TimeZone::named(zone), Locale("en_US")); }
Date at(double seconds) { return Date::fromTimeIntervalSince1970(seconds); }

// The moments a repeating match gives, one after the other, from `start`.
std::vector<double> series(const Calendar& calendar, double start, const DateComponents& matching, int count) {
    std::vector<double> out;
    Date after = at(start);
    for (int i = 0; i < count; ++i) {
        auto next = calendar.nextDate(after, matching);
        if (!next) break;
        out.push_back(next->timeIntervalSince1970);
        after = *next;
    }
    return out;
}

DateComponents hms(int h, int m, int s) { return {.hour = h, .minute = m, .second = s}; }

}  // namespace

TEST(Calendar, ComponentsAreTheWallClockOfTheZone) {
    // 2026-12-20 06:30:00 UTC, a Sunday.
    const Date d = at(1797748200);
    auto utc = in("UTC").components(unitYear | unitMonth | unitDay | unitHour | unitMinute | unitSecond | unitWeekday, d);
    auto berlin = in("Europe/Berlin").components(unitDay | unitHour | unitWeekday, d);
    auto newYork = in("America/New_York").components(unitDay | unitHour | unitMinute | unitWeekday, d);
    auto sydney = in("Australia/Sydney").components(unitDay | unitHour, d);
    EXPECT_EQ(utc, (DateComponents{2026, 12, 20, 6, 30, 0, 1}));
    EXPECT_EQ(berlin, (DateComponents{.day = 20, .hour = 7, .weekday = 1}));
    EXPECT_EQ(newYork, (DateComponents{.day = 20, .hour = 1, .minute = 30, .weekday = 1}));
    EXPECT_EQ(sydney, (DateComponents{.day = 20, .hour = 17}));  // summer time there
    // Only what was asked for is filled in.
    EXPECT_FALSE(berlin.year.has_value());
    EXPECT_FALSE(berlin.minute.has_value());
}

TEST(Calendar, DateFromPartsAndItsRefusals) {
    auto berlin = in("Europe/Berlin");
    EXPECT_EQ(berlin.date({2027, 3, 27, 7, 30, 0})->timeIntervalSince1970, 1806129000);
    EXPECT_EQ(berlin.date({2028, 2, 29})->timeIntervalSince1970, 1835424000 - 9 * 3600);
    EXPECT_FALSE(berlin.date({2027, 2, 29}).has_value());
    EXPECT_FALSE(berlin.date({2027, 4, 31}).has_value());
    EXPECT_FALSE(berlin.date({2027, 13, 1}).has_value());
    EXPECT_FALSE(berlin.date({2027, 1, 1, 24}).has_value());
    EXPECT_FALSE(berlin.date({.month = 1, .day = 1}).has_value());
}

TEST(Calendar, DailyKeepsTheWallTimeAcrossBothDaylightSavingChanges) {
    // Berlin: 28 March 2027 skips 02:00-03:00, 31 October 2027 repeats 02:00-03:00.
    auto berlin = in("Europe/Berlin");
    EXPECT_EQ(series(berlin, 1806129000 - 1, hms(7, 30, 0), 3),
              (std::vector<double>{1806129000, 1806211800, 1806211800 + 86400}));  // 23 h, then 24 h
    // 02:30 does not exist on the 28th: it fires at 03:30 summer time, once.
    EXPECT_EQ(series(berlin, 1806129000, hms(2, 30, 0), 2), (std::vector<double>{1806197400, 1806280200}));
    // 02:30 happens twice on 31 October: the first only (00:30 UTC), then 02:30 winter time.
    const double first = 1824946200 - 3600;
    EXPECT_EQ(series(berlin, 1824856200, hms(2, 30, 0), 3), (std::vector<double>{first, 1825032600, 1825032600 + 86400}));

    // New York: 14 March 2027 skips 02:00-03:00, 7 November 2027 repeats 01:00-02:00.
    auto newYork = in("America/New_York");
    EXPECT_EQ(series(newYork, 1804923000, hms(2, 30, 0), 2), (std::vector<double>{1805009400, 1805092200}));
    EXPECT_EQ(series(newYork, 1825479000, hms(1, 30, 0), 2), (std::vector<double>{1825565400, 1825655400}));
}

TEST(Calendar, WeeklyMatchesTheWeekdayInTheZone) {
    // 2026-12-20 is a Sunday; 07:30 in Berlin. From Monday the 21st on: the next Sundays.
    auto berlin = in("Europe/Berlin");
    DateComponents sunday = hms(7, 30, 0);
    sunday.weekday = 1;
    auto dates = series(berlin, 1797807600, sunday, 3);
    ASSERT_EQ(dates.size(), 3u);
    for (size_t i = 0; i < dates.size(); ++i) {
        auto parts = berlin.components(unitMonth | unitDay | unitHour | unitMinute | unitWeekday, at(dates[i]));
        EXPECT_EQ(parts.weekday, 1);
        EXPECT_EQ(parts.hour, 7);
        EXPECT_EQ(parts.minute, 30);
        EXPECT_EQ(parts.day, (std::vector<int>{27, 3, 10})[i]);
    }
}

TEST(Calendar, MonthEndsAndLeapDaysAreSkippedNotMoved) {
    auto berlin = in("Europe/Berlin");
    DateComponents the31st = hms(8, 0, 0);
    the31st.day = 31;
    // From 31 January: March, May (no 31st in February and April); March is winter time, May summer.
    EXPECT_EQ(series(berlin, 1801378800, the31st, 2), (std::vector<double>{1806472800, 1811743200}));

    DateComponents leapDay = hms(9, 0, 0);
    leapDay.month = 2;
    leapDay.day = 29;
    EXPECT_EQ(series(berlin, 1801378800, leapDay, 2), (std::vector<double>{1835424000, 1961654400}));
    // 2100 is no leap year: from 2096 the next 29 February is in 2104.
    const double after2096 = berlin.date({2096, 3, 1})->timeIntervalSince1970;
    EXPECT_EQ(berlin.nextDate(at(after2096), leapDay)->timeIntervalSince1970, 4233715200);

    // Nothing ever matches.
    DateComponents never = hms(9, 0, 0);
    never.month = 2;
    never.day = 30;
    EXPECT_FALSE(berlin.nextDate(at(1801378800), never).has_value());
    EXPECT_FALSE(berlin.nextDate(at(1801378800), hms(25, 0, 0)).has_value());
    DateComponents past = hms(9, 0, 0);
    past.year = 2020;
    EXPECT_FALSE(berlin.nextDate(at(1801378800), past).has_value());
}

TEST(Calendar, AbsentSmallerPartsAreTheirLowestAndLargerOnesFree) {
    auto utc = in("UTC");
    const double noon = 1799582400;  // 2027-01-10 12:00:00 UTC
    // {hour: 7}: tomorrow 07:00:00.
    EXPECT_EQ(utc.nextDate(at(noon), {.hour = 7})->timeIntervalSince1970, noon + 19 * 3600);
    // {minute: 15}: every hour at :15:00.
    EXPECT_EQ(utc.nextDate(at(noon), {.minute = 15})->timeIntervalSince1970, noon + 15 * 60);
    // {month: 3}: 1 March 00:00.
    EXPECT_EQ(utc.nextDate(at(noon), {.month = 3})->timeIntervalSince1970, utc.date({2027, 3, 1})->timeIntervalSince1970);
    // Strictly after: the moment itself does not match.
    EXPECT_EQ(utc.nextDate(at(noon), hms(12, 0, 0))->timeIntervalSince1970, noon + 86400);
}

TEST(Calendar, CurrentFollowsThePinnedZoneAndLocale) {
    TimeZone::setCurrent(*TimeZone::named("Asia/Tokyo"));
    Locale::setCurrent(Locale("de_DE"));
    auto calendar = Calendar::current();
    EXPECT_EQ(calendar.timeZone().identifier(), "Asia/Tokyo");
    EXPECT_EQ(calendar.locale().identifier(), "de_DE");
    TimeZone::resetCurrent();
    Locale::resetCurrent();
}
