/*
 * Builds a placemark field by field from a JSON object, looking keys up with find() so that a
 * missing one does not throw. The location is not read from the JSON and stays absent.
 */
#include "platform/services/location/Placemark.hpp"

namespace platform::services {

namespace {
std::optional<std::string> textAt(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
}  // namespace

std::optional<Placemark> Placemark::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    Placemark p;
    p.name = textAt(value, "name");
    p.subLocality = textAt(value, "subLocality");
    p.locality = textAt(value, "locality");
    p.administrativeArea = textAt(value, "administrativeArea");
    p.country = textAt(value, "country");
    if (auto it = value.find("addressDictionary"); it != value.end() && it->is_object()) p.addressDictionary = *it;
    // Read after the dictionary so that the shorthand wins: "street": "A" beside a dictionary with
    // "Street": "B" gives "A". Without a dictionary, one is made to hold it.
    if (auto street = textAt(value, "street")) {
        if (!p.addressDictionary) p.addressDictionary = nlohmann::json::object();
        (*p.addressDictionary)["Street"] = *street;
    }
    return p;
}

}  // namespace platform::services
