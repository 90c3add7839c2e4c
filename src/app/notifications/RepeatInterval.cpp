/*
 * Converts repeat intervals to their texts and back through one table, so both directions agree.
 */
#include "app/notifications/RepeatInterval.hpp"

#include <array>
#include <utility>

namespace norvanta {

namespace {
constexpr std::array<std::pair<RepeatInterval, std::string_view>, 5> kRaw{{
    {RepeatInterval::none, "none"},
    {RepeatInterval::everyDay, "Every day"},
    {RepeatInterval::everyWeek, "Every week"},
    {RepeatInterval::everyMonth, "Every month"},
    {RepeatInterval::everyYear, "Every year"},
}};
}  // namespace

std::string_view rawValue(RepeatInterval interval) {
    for (const auto& [i, raw] : kRaw)
        if (i == interval) return raw;
    // Reached only by a value outside the enum.
    return {};
}

// The match is exact, case included: "Every day" gives everyDay, "every day" gives nullopt.
std::optional<RepeatInterval> RepeatIntervalFromRawValue(std::string_view raw) {
    for (const auto& [i, r] : kRaw)
        if (r == raw) return i;
    return std::nullopt;
}

}  // namespace norvanta
