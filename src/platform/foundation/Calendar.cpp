/*
 * Converts between instants and wall-clock parts for one zone and locale, and searches for the
 * next instant that fits a pattern. Calls that need ICU build a fresh ICU calendar, so objects
 * share no ICU state. Going from parts to an instant passes through moment(); nextDate() walks
 * whole days with std::chrono and asks moment() about days that already fit. ICU counts
 * milliseconds and numbers months from 0, while the types here use seconds and months from 1, so
 * both are converted at the border.
 */
#include "platform/foundation/Calendar.hpp"

#include <chrono>
#include <memory>
#include <vector>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace platform::foundation {

namespace {

using namespace std::chrono;

struct WallTime {
    int hour = 0, minute = 0, second = 0;
};

// Null when ICU reports a failure, which each caller turns into an empty result. The
// GregorianCalendar adopts the zone object made here, so nothing else deletes it.
std::unique_ptr<icu::Calendar> icuCalendar(const TimeZone& zone, const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.identifier())),
        icu::Locale(locale.identifier().c_str()), status);
    if (U_FAILURE(status)) return nullptr;
    // A skipped wall time keeps its distance from the skip (02:30 -> 03:30); a repeated one
    // is its first occurrence.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return calendar;
}

std::optional<Date> moment(icu::Calendar& calendar, year_month_day day, WallTime time) {
    // The six-value set() below leaves the milliseconds alone. Without clear() the fraction of the
    // moment the calendar was built would stay in the result.
    calendar.clear();
    calendar.set(int(day.year()), int(unsigned(day.month())) - 1, int(unsigned(day.day())), time.hour, time.minute,
                 time.second);
    UErrorCode status = U_ZERO_ERROR;
    const UDate ms = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date{ms / 1000.0};
}

// An absent part passes, since there is nothing to check.
bool inRange(const std::optional<int>& value, int low, int high) { return !value || (*value >= low && *value <= high); }

// The values an absent-or-given part takes: the given one, the lowest, or all.
std::vector<int> values(const std::optional<int>& given, bool lowest, int low, int high) {
    if (given) return {*given};
    if (lowest) return {low};
    std::vector<int> all;
    for (int v = low; v <= high; ++v) all.push_back(v);
    return all;
}

}  // namespace

Calendar::Calendar(TimeZone zone, Locale locale) : zone_(std::move(zone)), locale_(std::move(locale)) {}

Calendar Calendar::current() { return Calendar(TimeZone::current(), Locale::current()); }

DateComponents Calendar::components(unsigned units, Date date) const {
    DateComponents parts;
    auto calendar = icuCalendar(zone_, locale_);
    if (!calendar) return parts;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(date.timeIntervalSince1970 * 1000.0, status);
    // The calls share one status: after a failure ICU's later calls do nothing, so a single check
    // at the end is enough.
    auto field = [&](UCalendarDateFields f) { return calendar->get(f, status); };
    // The extended year has no era: 1 BC is 0 and 2 BC is -1, which is also how std::chrono
    // numbers years.
    if (units & unitYear) parts.year = field(UCAL_EXTENDED_YEAR);
    if (units & unitMonth) parts.month = field(UCAL_MONTH) + 1;
    if (units & unitDay) parts.day = field(UCAL_DATE);
    if (units & unitHour) parts.hour = field(UCAL_HOUR_OF_DAY);
    if (units & unitMinute) parts.minute = field(UCAL_MINUTE);
    if (units & unitSecond) parts.second = field(UCAL_SECOND);
    if (units & unitWeekday) parts.weekday = field(UCAL_DAY_OF_WEEK);
    if (U_FAILURE(status)) return {};
    return parts;
}

// A given weekday plays no part here: year, month and day already fix the date.
std::optional<Date> Calendar::date(const DateComponents& parts) const {
    if (!parts.year || !parts.month || !parts.day) return std::nullopt;
    if (!inRange(parts.hour, 0, 23) || !inRange(parts.minute, 0, 59) || !inRange(parts.second, 0, 59))
        return std::nullopt;
    const year_month_day day{year{*parts.year}, month{unsigned(*parts.month)}, std::chrono::day{unsigned(*parts.day)}};
    // ok() knows the length of each month, so 31 April and 29 February 2023 are refused rather
    // than rolled into the next month.
    if (*parts.month < 1 || *parts.day < 1 || !day.ok()) return std::nullopt;
    auto calendar = icuCalendar(zone_, locale_);
    if (!calendar) return std::nullopt;
    return moment(*calendar, day, {parts.hour.value_or(0), parts.minute.value_or(0), parts.second.value_or(0)});
}

std::optional<Date> Calendar::nextDate(Date after, const DateComponents& m) const {
    if (!inRange(m.month, 1, 12) || !inRange(m.day, 1, 31) || !inRange(m.hour, 0, 23) || !inRange(m.minute, 0, 59) ||
        !inRange(m.second, 0, 59) || !inRange(m.weekday, 1, 7))
        return std::nullopt;
    auto calendar = icuCalendar(zone_, locale_);
    if (!calendar) return std::nullopt;

    // Below the largest given part, absent parts are at their lowest.
    const bool dateGiven = m.year || m.month || m.day || m.weekday;
    const bool monthLowest = m.year.has_value();
    // A given weekday chooses the day itself, so {month: 3, weekday: 2} means any Monday in March,
    // not only one on the 1st.
    const bool dayLowest = (m.year || m.month) && !m.weekday;
    const auto hours = values(m.hour, dateGiven, 0, 23);
    const auto minutes = values(m.minute, dateGiven || m.hour, 0, 59);
    const auto seconds = values(m.second, dateGiven || m.hour || m.minute, 0, 59);

    // The search begins on the day of `after` itself, in this zone, because a later time that day
    // may still match.
    const auto start = components(unitYear | unitMonth | unitDay, after);
    if (!start.year) return std::nullopt;
    sys_days day = sys_days{year_month_day{year{*start.year}, month{unsigned(*start.month)},
                                           std::chrono::day{unsigned(*start.day)}}};
    // A yearly 29 February can be eight years away (2096 -> 2104).
    const sys_days last = day + days{366 * 9};
    for (; day <= last; day += days{1}) {
        const year_month_day ymd{day};
        const int y = int(ymd.year()), mo = int(unsigned(ymd.month())), d = int(unsigned(ymd.day()));
        // Days only go forward, so once the given year has passed nothing can match.
        if (m.year && y > *m.year) return std::nullopt;
        if (m.year && y != *m.year) continue;
        if (m.month ? mo != *m.month : (monthLowest && mo != 1)) continue;
        if (m.day ? d != *m.day : (dayLowest && d != 1)) continue;
        // std::chrono counts Sunday as 0, the pattern counts it as 1.
        if (m.weekday && int(weekday{day}.c_encoding()) + 1 != *m.weekday) continue;
        for (int h : hours)
            for (int mi : minutes)
                for (int s : seconds) {
                    auto at = moment(*calendar, ymd, {h, mi, s});
                    // The lists ascend, so the first time past `after` is the day's earliest. For
                    // 07:30 asked at 08:00, today's candidate fails this test and tomorrow's is
                    // returned.
                    if (at && *at > after) return at;
                }
    }
    return std::nullopt;
}

}  // namespace platform::foundation
