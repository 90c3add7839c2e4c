#pragma once
// A point in time: seconds since 1970-01-01 00:00:00 UTC, with the fraction. "Now" is the
// main run loop's clock, so tests on the manual clock decide what time it is.
#include <compare>

namespace platform::foundation {

struct Date {
    double timeIntervalSince1970 = 0;

    static Date now();
    static Date fromTimeIntervalSince1970(double seconds) { return Date{seconds}; }

    Date addingTimeInterval(double seconds) const { return Date{timeIntervalSince1970 + seconds}; }
    double timeIntervalSince(Date other) const { return timeIntervalSince1970 - other.timeIntervalSince1970; }
    auto operator<=>(const Date&) const = default;
};

}  // namespace platform::foundation
