#pragma once
// A position typed as text, as a person gives it ("52.52" and "13.405", in degrees): the
// coordinate, or what is wrong with it in words that person reads ("the latitude 95 is out of
// range (-90 to 90)"). Both the device's position and a place picked by hand are read so.
#include <optional>
#include <string>

#include "platform/services/location/Location.hpp"

namespace platform::services {

struct CoordinateText {
    std::optional<LocationCoordinate2D> coordinate;  // absent when there is a problem
    std::string problem;                             // empty when there is a coordinate

    // Each a finite decimal number; the latitude from -90 to 90, the longitude from -180 to 180.
    static CoordinateText parse(const std::string& latitude, const std::string& longitude);
};

}  // namespace platform::services
