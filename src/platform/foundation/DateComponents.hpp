#pragma once
// Parts of a date as a calendar names them. An absent part is "not given": when the parts are
// taken from a date, only the units asked for are filled in; when they describe a moment to
// match, an absent part matches anything (see Calendar::nextDate).
#include <optional>

namespace platform::foundation {

// Units to take from a date; a bit set.
enum CalendarUnit : unsigned {
    unitYear = 1u << 0,
    unitMonth = 1u << 1,
    unitDay = 1u << 2,
    unitHour = 1u << 3,
    unitMinute = 1u << 4,
    unitSecond = 1u << 5,
    unitWeekday = 1u << 6,
};

struct DateComponents {
    std::optional<int> year{};
    std::optional<int> month{};    // 1 ... 12
    std::optional<int> day{};      // day of the month, 1 ... 31
    std::optional<int> hour{};     // 0 ... 23
    std::optional<int> minute{};   // 0 ... 59
    std::optional<int> second{};   // 0 ... 59
    std::optional<int> weekday{};  // 1 = Sunday ... 7 = Saturday

    bool operator==(const DateComponents&) const = default;
};

}  // namespace platform::foundation
