#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/services/location/Location.hpp"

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

}  // namespace platform::services
