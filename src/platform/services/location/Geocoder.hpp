#pragma once
// Reverse geocoding: a position in, placemarks out. Each request answers exactly once, on the
// main queue, never inside the call; the answer arrives even when the geocoder object that
// asked is gone. What the service answers is scripted on the device's side (GeocoderScript);
// with nothing scripted it finds no result.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/services/location/LocationManager.hpp"

namespace platform::services {

// One result of a geocoding request. Every part may be absent.
struct Placemark {
    std::optional<std::string> name;
    std::optional<std::string> subLocality;
    std::optional<std::string> locality;
    std::optional<std::string> administrativeArea;
    std::optional<std::string> country;
    // The address dictionary (keys such as "Street", "City", "Country"); absent when the
    // service gave none. Values are whatever the service put there, not necessarily text.
    std::optional<nlohmann::json> addressDictionary;
    std::optional<Location> location;

    // From a JSON object: "name", "subLocality", "locality", "administrativeArea", "country"
    // (texts) and "addressDictionary" (an object), "street" as a shorthand for the dictionary's
    // "Street". Absent when the value is not an object; parts of another type are left out.
    static std::optional<Placemark> fromJSON(const nlohmann::json& value);
};

class Geocoder {
public:
    using CompletionHandler =
        std::function<void(const std::vector<Placemark>& placemarks, const std::optional<LocationError>& error)>;

    void reverseGeocodeLocation(const Location& location, CompletionHandler completion);
};

// The service's side, for tests and the executable's platform commands: what every later
// request answers until scripted again.
class GeocoderScript {
public:
    static void answerPlacemarks(std::vector<Placemark> placemarks);
    static void answerError(LocationError error);
    // Back to "no result" (a geocodeFoundNoResult error).
    static void reset();
    static int requestCount();
};

}  // namespace platform::services
