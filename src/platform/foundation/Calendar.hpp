#pragma once
// The Gregorian calendar in a time zone (ICU): a date's parts as the clock on the wall shows
// them there, and the next moment whose parts match a pattern (what a repeating reminder
// needs: every day at 07:30, every Sunday, every 31st, every 29 February). Daylight-saving
// changes follow the zone's rules:
// - a wall time that does not exist that day (the hour skipped in spring) is taken as the
//   same time after the skip: 02:30 becomes 03:30;
// - a wall time that occurs twice (the hour repeated in autumn) matches its first occurrence
//   only, so a daily match fires once that day.
// A value type; safe to use from any queue.
#include <optional>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/DateComponents.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/TimeZone.hpp"

namespace platform::foundation {

class Calendar {
public:
    Calendar(TimeZone zone, Locale locale);
    // The current time zone and locale, as they are at this call.
    static Calendar current();

    const TimeZone& timeZone() const { return zone_; }
    const Locale& locale() const { return locale_; }

    // The parts named by `units` (CalendarUnit bits) of the date in this calendar's zone.
    DateComponents components(unsigned units, Date date) const;
    // The moment these parts name (year, month and day required; absent time parts are 0).
    // Absent when a required part is missing or a part is out of range (month 13, 31 April).
    std::optional<Date> date(const DateComponents& parts) const;
    // The first moment strictly after `after` whose parts equal every given part of
    // `matching`. An absent part larger than the largest given part matches anything; an
    // absent part below it is taken as its lowest value ({hour: 7} is 07:00:00). A day that
    // does not exist in a month (the 31st in April, 29 February outside leap years) is
    // skipped, never moved. Absent when nothing matches (31 February; out-of-range parts).
    std::optional<Date> nextDate(Date after, const DateComponents& matching) const;

private:
    TimeZone zone_;
    Locale locale_;
};

}  // namespace platform::foundation
