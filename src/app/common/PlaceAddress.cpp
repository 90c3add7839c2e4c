/*
 * Builds the shown address by moving the place's name to the front of its formatted address.
 */
#include "app/common/PlaceAddress.hpp"

#include "platform/services/places/Place.hpp"

namespace norvanta {

std::string placeAddressText(const platform::services::Place& place) {
    if (!place.formattedAddress) return "";
    std::string rest = *place.formattedAddress;
    const std::string name = place.name.value_or("");
    // An empty name would match at every position and erase nothing, so the loop below would never
    // end.
    if (name.empty()) return rest;
    // Punctuation around the name stays: "Cafe" with "Cafe, Main St 1" gives "Cafe , Main St 1".
    for (auto at = rest.find(name); at != std::string::npos; at = rest.find(name, at)) rest.erase(at, name.size());
    return name + " " + rest;
}

}  // namespace norvanta
