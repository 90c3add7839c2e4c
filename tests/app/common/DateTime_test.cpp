/*
 * Follows a time stamp from the clock to the screen: the clock gives whole seconds times a
 * thousand, unixToLocal turns that number into local text, and messageTime parses the text again
 * and words its distance from now. The functions read the wall clock, locale, zone and stored
 * language when they are called, so a test sets these first and may switch them between two calls.
 * The locale shapes dates, while the stored language picks the words.
 */
#include "app/common/DateTime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/common/Constants.hpp"
#include "app/common/DateFormat.hpp"
#include "app/common/TimeStampFirebase.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/TimeZone.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "support/Harness.hpp"

using namespace norvanta;
using platform::foundation::Date;
using platform::foundation::Locale;
using platform::foundation::TimeZone;
using platform::foundation::UserDefaults;

namespace {

// Times 1000 this is still a whole number that a double holds exactly, so the tests can compare
// with EXPECT_EQ and need no tolerance.
constexpr double k20261214_175317 = 1797270797.0;  // 2026-12-14 17:53:17 UTC

}  // namespace

class DateTimeTest : public testsupport::Harness {
protected:
    void language(const char* code) { UserDefaults::standard().set(Constants::userDefaults::languagecode, code); }
    // An unknown zone name makes value() throw, so a typing error fails the test instead of
    // leaving the previous zone in use.
    void pin(const char* locale, const char* zone) {
        Locale::setCurrent(Locale(locale));
        TimeZone::setCurrent(TimeZone::named(zone).value());
    }
    // The text a screen shows for a record stamped `secondsAgo` before now.
    std::string shownFor(double secondsAgo) {
        // Sends the stamp through the same text form a record passes. With the clock at 17:53:17.5
        // and 125 seconds ago, floor drops the half second, the text becomes 2026-12-14 05:51:12
        // PM, and messageTime answers with 2 minutes.
        return messageTime(unixToLocal((std::floor(Date::now().timeIntervalSince1970) - secondsAgo) * 1000.0));
    }
};

TEST_F(DateTimeTest, WireTimeIsWholeSecondsTimesAThousand) {
    clock().setWallTime(k20261214_175317);
    const double whole = unixTimeStamp();
    EXPECT_EQ(whole, k20261214_175317 * 1000.0);
    // At 0.999 the second is nearly over, so rounding would already give the next one; the
    // fraction has to be cut.
    clock().setWallTime(k20261214_175317 + 0.999);
    EXPECT_EQ(unixTimeStamp(), whole);
    EXPECT_EQ(localToUTC(), Date{k20261214_175317});
    clock().setWallTime(k20261214_175317 + 1.0);
    EXPECT_EQ(unixTimeStamp(), whole + 1000.0);
    EXPECT_EQ(std::fmod(unixTimeStamp(), 1000.0), 0.0);
}

TEST_F(DateTimeTest, LocalTimeTextInTheDeviceLocaleAndZone) {
    EXPECT_EQ(unixToLocal(k20261214_175317 * 1000.0), "2026-12-14 05:53:17 PM");
    EXPECT_EQ(unixToLocal(k20261214_175317 * 1000.0 + 999), "2026-12-14 05:53:17 PM");  // fraction dropped
    EXPECT_EQ(unixToLocal(0), "1970-01-01 12:00:00 AM");
    // Times before 1970 count backwards: -1000 is one second before midnight and so falls on the
    // last day of 1969.
    EXPECT_EQ(unixToLocal(-1000), "1969-12-31 11:59:59 PM");
    // NaN names no point in time and gives an empty text instead of a made-up date.
    EXPECT_EQ(unixToLocal(std::numeric_limits<double>::quiet_NaN()), "");
    pin("de_DE", "Europe/Berlin");
    // The German locale changes neither the field order nor the AM/PM marker; only the zone moves
    // the hour, here by +1 in winter.
    EXPECT_EQ(unixToLocal(0), "1970-01-01 01:00:00 AM");
    EXPECT_EQ(unixToLocal(1782907200000.0), "2026-07-01 02:00:00 PM");  // summer time, +2
}

TEST_F(DateTimeTest, RelativeTextByElapsedSecondsInBothLanguages) {
    // Now is 2026-12-14 17:53:17 in en_US, UTC.
    clock().setWallTime(k20261214_175317 + 0.5);
    struct Case {
        double secondsAgo;
        const char* en;
        const char* de;  // stored language "de" (the locale stays en_US)
    };
    // The pairs 59/60, 3599/3600, 86399/86400 and 172799/172800 sit on both sides of each limit,
    // and the limit itself belongs to the later wording. Minutes are cut, so 125 seconds are 2. As
    // the clock stands half a second past, 59 is really 59.5 and would cross the limit if it were
    // rounded. The blank before the Yesterday texts is part of the result.
    const Case cases[] = {
        {-30, "Just Now", "Gerade eben"},  // a writer whose clock runs ahead
        {0, "Just Now", "Gerade eben"},
        {59, "Just Now", "Gerade eben"},
        {60, "1 min(s) ago", "Vor 1 min"},
        {125, "2 min(s) ago", "Vor 2 min"},
        {3599, "59 min(s) ago", "Vor 59 min"},
        {3600, "Today 04:53 PM", "Heute 04:53 PM"},
        {86399, "Today 05:53 PM", "Heute 05:53 PM"},
        {86400, " Yesterday 05:53 PM", " Gestern 05:53 PM"},
        {172799, " Yesterday 05:53 PM", " Gestern 05:53 PM"},
        {172800, "Dec 12, 2026, 5:53 PM", "Dec 12, 2026, 5:53 PM"},
        {400 * 86400.0, "Nov 9, 2025, 5:53 PM", "Nov 9, 2025, 5:53 PM"},
    };
    // The language changes between two calls for the same stamp, so a cached wording would fail
    // the second check.
    for (const auto& c : cases) {
        language("en");
        EXPECT_EQ(shownFor(c.secondsAgo), c.en) << c.secondsAgo;
        language("de");
        EXPECT_EQ(shownFor(c.secondsAgo), c.de) << c.secondsAgo;
    }
    // With no language stored, the minute text is German; so is the table (the first one).
    UserDefaults::standard().removeObject(Constants::userDefaults::languagecode);
    EXPECT_EQ(shownFor(125), "Vor 2 min");
    // Only exactly "en" gives the English minutes.
    language("EN");
    EXPECT_EQ(shownFor(125), "Vor 2 min");
}

TEST_F(DateTimeTest, TodayAndYesterdayAreElapsedTimeNotCalendarDays) {
    language("en");
    const double midnight = 1797292800.0;  // 2026-12-15 00:00:00 UTC
    clock().setWallTime(midnight + 30 * 60);
    EXPECT_EQ(messageTime(unixToLocal((midnight - 10 * 60) * 1000)), "40 min(s) ago");
    // From 22:00 to 09:00 are 11 hours, or 39600 seconds. That is below 86400, so the text says
    // Today although the date has changed.
    clock().setWallTime(midnight + 9 * 3600);
    EXPECT_EQ(messageTime(unixToLocal((midnight - 2 * 3600) * 1000)), "Today 10:00 PM");
}

TEST_F(DateTimeTest, DaylightSavingChangesCountRealElapsedTime) {
    // Berlin, German device. Spring 2026: 29 March 02:00 CET -> 03:00 CEST. Autumn: 25 October
    // 03:00 CEST -> 02:00 CET. Wall-clock differences would be an hour off either way.
    pin("de_DE", "Europe/Berlin");
    // The words need this in addition to pin(), which only sets the date layout and the zone.
    language("de");
    // 28 Mar 09:30 CET to 29 Mar 10:00 CEST: 23.5 hours (the wall clock says 24.5).
    clock().setWallTime(1774771200.0);  // 2026-03-29 08:00 UTC
    // In UTC this runs from 28 March 08:30 to 29 March 08:00, which is 84600 seconds and below the
    // day limit of 86400.
    EXPECT_EQ(messageTime("2026-03-28 09:30:00 AM"), "Heute 09:30 AM");
    // 24 Oct 22:30 CEST to 25 Oct 22:00 CET: 24.5 hours (the wall clock says 23.5).
    clock().setWallTime(1792962000.0);  // 2026-10-25 21:00 UTC
    // In UTC this runs from 24 October 20:30 to 25 October 21:00, which is 88200 seconds and past
    // the day limit.
    EXPECT_EQ(messageTime("2026-10-24 10:30:00 PM"), " Gestern 10:30 PM");
    // The German medium date in the fallback.
    EXPECT_EQ(messageTime("2026-10-20 03:05:00 PM"), "20.10.2026, 3:05 PM");
}

TEST_F(DateTimeTest, OtherTextsAndTheConsoleLine) {
    clock().setWallTime(k20261214_175317);
    platform::runtime::LogCapture log;
    // Text that does not parse comes back as it is, and the console line is written only once a
    // time has been read. The check for its absence therefore has to stand before the valid call
    // below.
    EXPECT_EQ(messageTime("not a time"), "not a time");
    EXPECT_EQ(messageTime(""), "");
    EXPECT_EQ(messageTime("2026-12-14 05:53:17"), "2026-12-14 05:53:17");  // no marker
    EXPECT_FALSE(log.contains("currentDate"));
    messageTime("2026-12-14 05:53:00 PM");
    EXPECT_TRUE(log.contains("currentDate 2026-12-14 17:53:17 +0000")) << log.text();
}

TEST_F(DateTimeTest, NamedPatternsAndTheSmallConversions) {
    const char* raw[] = {"MMM-dd, yyy hh:mma", "MMM-dd, yyyy", "MMMM", "yyyy", "yyyy-MM-dd HH:mm:ss",
                         "yyyy-MM-dd", "dd-MM-yy HH:mm", "hh:mm a", "MMM dd, yyyy", "hh a"};
    // The cast ties the order of the enumerators to this list, so inserting or moving one breaks
    // the pairs from that place on.
    for (int i = 0; i < 10; ++i) {
        const auto format = static_cast<DateFormat>(i);
        EXPECT_EQ(rawValue(format), raw[i]);
        EXPECT_EQ(DateFormatFromRawValue(raw[i]), format);
    }
    EXPECT_FALSE(DateFormatFromRawValue("dd.MM.yyyy"));

    const Date when{k20261214_175317};
    // The pattern has only three y, but that is a minimum width, so the year still prints in full
    // as 2026.
    EXPECT_EQ(dateString(when, DateFormat::dateWithTime), "Dec-14, 2026 05:53PM");
    EXPECT_EQ(dateString(when, DateFormat::hourComponent), "05 PM");
    EXPECT_EQ(dateString(when, DateFormat::ddMMyyHHmm), "14-12-26 17:53");
    EXPECT_EQ(readableDate(when), "14/12/26");
    EXPECT_EQ(date("2026-12-14 17:53:17", DateFormat::dateTimeForServer), when);
    EXPECT_EQ(convertDate("2026-12-14", DateFormat::dateOnlyForServer, DateFormat::dateWithMonth), "Dec 14, 2026");
    EXPECT_FALSE(convertDate("14.12.2026", DateFormat::dateOnlyForServer, DateFormat::dateWithMonth));
    EXPECT_TRUE(isValidDate("2026-12-14 17:53:17"));
    // Parsing is strict: a missing time, hour 25 and 30 February are refused and do not roll over
    // into the next day or month.
    for (const char* bad : {"2026-12-14", "2026-12-14 25:00:00", "2026-02-30 10:00:00", ""}) EXPECT_FALSE(isValidDate(bad)) << bad;
    Locale::setCurrent(Locale("de_DE"));
    EXPECT_EQ(dateString(when, DateFormat::monthName), "Dezember");

    clock().setWallTime(k20261214_175317 + 0.5);
    // currentDate keeps the half second, unlike localToUTC, which cuts it.
    EXPECT_EQ(currentDate(), Date{k20261214_175317 + 0.5});
    EXPECT_EQ(UTCToLocal("2026-12-14 05:53:17 PM"), "2026-12-14 05:53:17 PM");
    EXPECT_EQ(UTCToLocal("garbage"), "");
    EXPECT_EQ(unixToLcl("1797270797000"), "2026-12-14 05:53:17 PM");
    // The whole text has to be a number; digits followed by a letter give no value rather than the
    // leading part.
    EXPECT_FALSE(unixToLcl("17972707970x"));
    EXPECT_FALSE(unixToLcl(""));
    // This one counts in seconds and keeps the fraction, while unixToLcl above takes thousandths.
    EXPECT_EQ(TimeStampToDate("1797270797.5"), Date{1797270797.5});
    EXPECT_FALSE(TimeStampToDate("soon"));
    TimeStampFirebase stamps;
    EXPECT_EQ(stamps.timeStampForMessage(), "2026-12-14 05:53:17 PM");
    // The text form holds no fraction, so the stamp made at 17:53:17.5 reads back as 17:53:17.
    EXPECT_EQ(stamps.date(stamps.timeStampForMessage()), Date{k20261214_175317});
    EXPECT_FALSE(stamps.date("17:53"));
}
