/*
 * Converts between the enumerators and the back end's texts; the reverse direction compares
 * against rawValue, so the texts are spelled in one place.
 */
#include "app/backend/NumberOfDogs.hpp"

#include <initializer_list>

namespace norvanta {

std::string_view rawValue(NumberOfDogs count) {
    switch (count) {
        case NumberOfDogs::one: return "0";
        case NumberOfDogs::two: return "1";
        case NumberOfDogs::three: return "2";
        case NumberOfDogs::pack: return "pack";
    }
    return "";
}

std::optional<NumberOfDogs> NumberOfDogsFromRawValue(std::string_view raw) {
    for (auto count : {NumberOfDogs::one, NumberOfDogs::two, NumberOfDogs::three, NumberOfDogs::pack})
        if (rawValue(count) == raw) return count;
    // "1" gives two, while "3" matches nothing and ends here.
    return std::nullopt;
}

}  // namespace norvanta
