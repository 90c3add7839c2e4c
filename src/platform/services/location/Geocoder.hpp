#pragma once
// Reverse geocoding: a position in, placemarks out. Each request answers exactly once, on the
// main queue, never inside the call; the answer arrives even when the geocoder object that
// asked is gone. What the service answers is scripted on the device's side (GeocoderScript.hpp);
// with nothing scripted it finds no result.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/location/Location.hpp"
#include "platform/services/location/LocationError.hpp"

namespace platform::services {

struct Placemark;  // Placemark.hpp

class Geocoder {
public:
    using CompletionHandler =
        std::function<void(const std::vector<Placemark>& placemarks, const std::optional<LocationError>& error)>;

    void reverseGeocodeLocation(const Location& location, CompletionHandler completion);
};

}  // namespace platform::services
