#pragma once
// How often a reminder comes back, by the texts a reminder picker offers. The reminder
// service compares the plain text with these raw values; any other text (the picker's
// "None" included) means no repeat.
#include <optional>
#include <string_view>

namespace norvanta {

enum class RepeatInterval { none, everyDay, everyWeek, everyMonth, everyYear };

// "none", "Every day", "Every week", "Every month", "Every year".
std::string_view rawValue(RepeatInterval interval);
std::optional<RepeatInterval> RepeatIntervalFromRawValue(std::string_view raw);

}  // namespace norvanta
