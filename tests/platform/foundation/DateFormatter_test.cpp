/*
 * Checks formatting dates as text and parsing them back, together with the locales, time zones and
 * clock this depends on. Most cases start from two fixed moments in seconds since 1970 and a
 * helper that sets locale and zone outright, so the host's settings do not matter. Other tests
 * change the current locale and zone, which a formatter takes when it is made, or the environment
 * variables behind them.
 */
#include "platform/foundation/DateFormatter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "support/Harness.hpp"

using namespace platform::foundation;

namespace {

constexpr double k20261214_175317 = 1797270797.0;  // 2026-12-14 17:53:17 UTC, a Monday
constexpr double k20260701_120000 = 1782907200.0;  // 2026-07-01 12:00:00 UTC

DateFormatter formatter(const std::string& pattern, const char* locale, const char* zone) {
    DateFormatter f(pattern);
    f.setLocale(Locale(locale));
    // value() throws for an unknown zone, so a misspelt name fails the test and is not replaced by
    // some other zone.
    f.setTimeZone(TimeZone::named(zone).value());
    return f;
}

}  // namespace

class DateFormatterTest : public testsupport::Harness {};

TEST_F(DateFormatterTest, PatternsInLocalesAndZones) {
    struct Case {
        const char* pattern;
        const char* locale;
        const char* zone;
        double date;
        const char* text;
    };
    // Subtracting 12 hours from 17:53:17 gives 05:53:17 on the same day, and subtracting 17 h 53
    // min gives 00:00:17. Date 0 is still 19:00 on the day before in New York, five hours behind
    // UTC.
    const Case cases[] = {
        {"yyyy-MM-dd hh:mm:ss a", "en_US", "UTC", k20261214_175317, "2026-12-14 05:53:17 PM"},
        {"yyyy-MM-dd hh:mm:ss a", "de_DE", "Europe/Berlin", k20261214_175317, "2026-12-14 06:53:17 PM"},
        {"yyyy-MM-dd HH:mm:ss", "de_DE", "Europe/Berlin", k20260701_120000, "2026-07-01 14:00:00"},  // summer: +2
        {"h:mm a", "en_US", "UTC", k20261214_175317, "5:53 PM"},
        {"hh:mm a", "en_US", "UTC", k20261214_175317 - 12 * 3600, "05:53 AM"},
        {"hh:mm a", "en_US", "UTC", k20261214_175317 - 17 * 3600 - 53 * 60, "12:00 AM"},  // midnight is 12
        {"MMMM", "de_DE", "UTC", k20261214_175317, "Dezember"},
        {"MMM dd, yyyy", "en_US", "UTC", k20261214_175317, "Dec 14, 2026"},
        {"EEEE", "de_DE", "UTC", k20261214_175317, "Montag"},
        {"yyyy-MM-dd", "en_US", "America/New_York", 0, "1969-12-31"},
    };
    for (const auto& c : cases) {
        const auto f = formatter(c.pattern, c.locale, c.zone);
        EXPECT_EQ(f.string(Date{c.date}), c.text) << c.pattern << " " << c.locale << " " << c.zone;
    }
    // Round trip to the second, fractions dropped by the pattern.
    const auto f = formatter("yyyy-MM-dd hh:mm:ss a", "de_DE", "Europe/Berlin");
    // The fraction is cut, not rounded: 0.999 s more must still read :17.
    EXPECT_EQ(f.string(Date{k20261214_175317 + 0.999}), "2026-12-14 06:53:17 PM");
    EXPECT_EQ(f.date("2026-12-14 06:53:17 PM"), Date{k20261214_175317});
    // 23:59:58 in Berlin, one hour ahead, is 22:59:58 UTC, which is 3600 + 2 seconds before 1970.
    EXPECT_EQ(f.date("1969-12-31 11:59:58 PM"), Date{-3602});
}

TEST_F(DateFormatterTest, NewFormattersTakeTheCurrentLocaleAndZone) {
    // Made before the change below, so it must keep UTC and print 17:53, while the one made
    // afterwards prints 18:53 for the same moment.
    DateFormatter before("HH:mm");
    Locale::setCurrent(Locale("de_DE"));
    TimeZone::setCurrent(*TimeZone::named("Europe/Berlin"));
    DateFormatter after("HH:mm MMMM");
    EXPECT_EQ(before.string(Date{k20261214_175317}), "17:53");
    EXPECT_EQ(after.string(Date{k20261214_175317}), "18:53 Dezember");
    EXPECT_EQ(after.locale(), Locale("de_DE"));
    EXPECT_EQ(after.timeZone().identifier(), "Europe/Berlin");
}

TEST_F(DateFormatterTest, ParsingIsStrict) {
    const auto f = formatter("yyyy-MM-dd hh:mm:ss a", "en_US", "UTC");
    // Besides plain nonsense, these cover a missing time, trailing text, month 13, hour 13 in a
    // 12-hour field, a missing AM or PM, and the parts in another order.
    for (const char* text : {"", "yesterday", "2026-12-14", "2026-12-14 05:53:17 PM extra", "2026-13-14 05:53:17 PM",
                             "2026-12-14 13:53:17 PM", "2026-12-14 05:53:17", "14.12.2026 05:53:17 PM"}) {
        EXPECT_FALSE(f.date(text)) << text;
    }
}

TEST_F(DateFormatterTest, StylesFollowTheLocale) {
    DateFormatter f;
    f.setDateStyle(DateStyle::medium);
    f.setTimeZone(TimeZone::utc());
    EXPECT_EQ(f.string(Date{k20261214_175317}), "Dec 14, 2026");
    // The style outlasts the change of locale: the same medium style must now give the German
    // form, without being set again.
    f.setLocale(Locale("de_DE"));
    EXPECT_EQ(f.string(Date{k20261214_175317}), "14.12.2026");
    // The text has no time, so it parses to midnight: the moment less its 17 h 53 min 17 s.
    EXPECT_EQ(f.date("14.12.2026"), Date{k20261214_175317 - (17 * 3600 + 53 * 60 + 17)});
    EXPECT_EQ(f.dateFormat(), "dd.MM.y");
    f.setDateFormat("yyyy");  // a pattern replaces the style
    EXPECT_EQ(f.string(Date{k20261214_175317}), "2026");

    DateFormatter none;
    none.setDateStyle(DateStyle::none);
    // With no style there is no pattern to write or read with, so formatting gives an empty text
    // and parsing gives no date.
    EXPECT_EQ(none.string(Date{k20261214_175317}), "");
    EXPECT_FALSE(none.date("14.12.2026"));
    // A date that is not a number has no calendar day and must give an empty text.
    EXPECT_EQ(formatter("yyyy", "en_US", "UTC").string(Date{std::nan("")}), "");
}

TEST_F(DateFormatterTest, TimeZonesKnowTheirDaylightSaving) {
    const auto berlin = TimeZone::named("Europe/Berlin").value();
    EXPECT_EQ(berlin.secondsFromGMT(Date{k20261214_175317}), 3600);
    EXPECT_EQ(berlin.secondsFromGMT(Date{k20260701_120000}), 7200);
    EXPECT_FALSE(berlin.isDaylightSavingTime(Date{k20261214_175317}));
    EXPECT_TRUE(berlin.isDaylightSavingTime(Date{k20260701_120000}));
    // 2026-03-29 01:00 UTC: clocks go from 02:00 to 03:00 in Berlin.
    const auto f = formatter("HH:mm", "de_DE", "Europe/Berlin");
    // One second before the change it is 01:59:59, and at the change 03:00, so no time between
    // 02:00 and 03:00 is shown that night.
    EXPECT_EQ(f.string(Date{1774746000.0 - 1}), "01:59");
    EXPECT_EQ(f.string(Date{1774746000.0}), "03:00");
    EXPECT_EQ(TimeZone::utc().secondsFromGMT(Date{k20260701_120000}), 0);
    EXPECT_FALSE(TimeZone::named("Nowhere/Atlantis"));
    EXPECT_FALSE(TimeZone::named(""));
}

TEST(LocaleAndTimeZone, TheEnvironmentNamesTheCurrentOnesUntilPinned) {
    ::setenv("LANG", "de_DE.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::setenv("TZ", ":Europe/Berlin", 1);
    // Drops what earlier code pinned, so that current() follows the variables set above. The
    // charset after the dot in LANG and the leading colon in TZ are not part of the names.
    Locale::resetCurrent();
    TimeZone::resetCurrent();
    EXPECT_EQ(Locale::current().identifier(), "de_DE");
    EXPECT_EQ(Locale::current().languageCode(), "de");
    EXPECT_EQ(TimeZone::current().identifier(), "Europe/Berlin");
    // A pinned locale wins over LANG, which still says de_DE.
    Locale::setCurrent(Locale("en_US"));
    EXPECT_EQ(Locale::current().identifier(), "en_US");

    ::setenv("LANG", "C", 1);
    ::setenv("TZ", "Nowhere/Atlantis", 1);  // unknown: the host's zone, whatever it is
    // Asked of the environment directly, because the locale pinned above would hide it. "C" names
    // no language, and en_US takes its place.
    EXPECT_EQ(Locale::fromEnvironment().identifier(), "en_US");
    // The host's zone is not known here, so the test asks only that its name is one that named()
    // accepts.
    EXPECT_TRUE(TimeZone::named(TimeZone::fromEnvironment().identifier()));
    ::setenv("LC_ALL", "en_GB.UTF-8@euro", 1);
    // LC_ALL wins over LANG, and both the charset and the modifier after the @ are dropped.
    EXPECT_EQ(Locale::fromEnvironment().identifier(), "en_GB");
}

TEST_F(DateFormatterTest, NowIsTheRunLoopClock) {
    // The quarter second shows that now() keeps fractions: advancing by 60 then gives 60.25 after
    // the whole second.
    clock().setWallTime(k20261214_175317 + 0.25);
    EXPECT_EQ(Date::now(), Date{k20261214_175317 + 0.25});
    advance(60);
    EXPECT_EQ(Date::now().timeIntervalSince(Date{k20261214_175317}), 60.25);
}
