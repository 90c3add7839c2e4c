#pragma once
// A place the user picked in the autocomplete screen.
#include <optional>
#include <string>

namespace platform::services {

struct PlaceCoordinate {
    double latitude = 0.0;
    double longitude = 0.0;
};

struct Place {
    std::optional<std::string> name;
    std::optional<std::string> formattedAddress;
    PlaceCoordinate coordinate;
};

}  // namespace platform::services
