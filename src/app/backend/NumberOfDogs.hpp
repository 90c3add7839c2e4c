#pragma once
// The number of dogs as the back end's "dogs_count" holds it: one less than the number, or
// "pack".
#include <optional>
#include <string_view>

namespace norvanta {

enum class NumberOfDogs { one, two, three, pack };

// "0", "1", "2", "pack".
std::string_view rawValue(NumberOfDogs count);
std::optional<NumberOfDogs> NumberOfDogsFromRawValue(std::string_view raw);

}  // namespace norvanta
