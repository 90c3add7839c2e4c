/*
 * Builds the "register" body for each way of signing up. The overloads without a location read it
 * from the application delegate and call the ones that take it, so each body is put together in
 * one place. There, common() lays down the shared members and update() adds those of the sign-up
 * type. Values from a Graph reply first pass through helpers that turn them into text and never
 * fail on an odd shape.
 */
#include "app/backend/RegisterRequest.hpp"

#include <nlohmann/json.hpp>

#include "app/common/AppRoutes.hpp"
#include "app/common/TextFunctions.hpp"

namespace norvanta {

namespace {
using nlohmann::json;

// The members every body shares, with the device's location.
json common(const std::string& email, const DeviceLocation& at) {
    return {{"email", encodeEmoji(email)}, {"phone", ""},        {"dogInfo", ""},   {"dog_address", at.address},
            {"dog_name", ""},              {"dogs_count", ""},   {"about", ""},     {"longitude", at.longitude},
            {"latitude", at.latitude}};
}

// A Graph value as raw text: texts as they are, other values in their JSON form. A missing or
// null value is the empty text: the profile simply lacks it, and the text "null" would be
// stored as the user's name, address or gender.
std::string graphText(const json& value) {
    // A text is returned without the quotes that dump would add. A number such as 25 becomes "25",
    // and the replace handler substitutes invalid UTF-8 where dump would otherwise throw.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string graphField(const json& reply, const char* key) {
    if (!reply.is_object()) return "";
    auto it = reply.find(key);
    return it == reply.end() ? "" : graphText(*it);
}

std::string graphPicture(const json& reply) {
    // Steps through picture, data and url by pointer, copying nothing until the end. A level that
    // is missing or not an object gives "", so {"picture": {"data": {}}} yields an empty link.
    const json* node = &reply;
    for (const char* key : {"picture", "data", "url"}) {
        if (!node->is_object()) return "";
        auto it = node->find(key);
        if (it == node->end()) return "";
        node = &*it;
    }
    return graphText(*node);
}
}  // namespace

DeviceLocation RegisterRequest::deviceLocation() {
    const AppRoutes& delegate = appRoutes();
    // The order must follow the fields of DeviceLocation: both coordinates are doubles, so
    // swapping them would still compile.
    return {delegate.stringAddress, delegate.locationCoordinates.latitude, delegate.locationCoordinates.longitude};
}

json RegisterRequest::manual(const std::string& email, const std::string& password) {
    return manual(email, password, deviceLocation());
}

json RegisterRequest::facebook(const json& graphReply) { return facebook(graphReply, deviceLocation()); }

json RegisterRequest::gmail(const std::optional<std::string>& name, const std::string& email,
                            const std::optional<std::string>& pictureLink) {
    return gmail(name, email, pictureLink, deviceLocation());
}

json RegisterRequest::manual(const std::string& email, const std::string& password, const DeviceLocation& at) {
    json body = common(email, at);
    body.update({{"password", password},
                 {"register_type", "manual"},
                 {"username", ""},
                 {"gender", ""},
                 {"user_age", ""},
                 {"activate_status", ""},
                 {"verify_status", "0"},
                 {"is_updated", ""}});
    return body;
}

json RegisterRequest::facebook(const json& graphReply, const DeviceLocation& at) {
    // Read ahead of the body because it is tested below: a JSON null already arrives as "", but
    // the literal text "null" passes through graphText unchanged.
    std::string age = graphField(graphReply, "age");
    json body = common(graphField(graphReply, "email"), at);
    body.update({{"password", ""},
                 {"register_type", "facebook"},
                 {"username", graphField(graphReply, "name")},
                 {"gender", graphField(graphReply, "gender")},
                 {"user_age", age == "null" ? "" : age},
                 {"activate_status", "activate"},
                 {"verify_status", "1"},
                 {"profilePic", graphPicture(graphReply)}});
    return body;
}

json RegisterRequest::gmail(const std::optional<std::string>& name, const std::string& email,
                            const std::optional<std::string>& pictureLink, const DeviceLocation& at) {
    json body = common(email, at);
    body.update({{"password", ""},
                 {"register_type", "gmail"},
                 {"gender", ""},
                 {"user_age", ""},
                 {"activate_status", "activate"},
                 {"verify_status", "1"}});
    // common() sets neither "username" nor "profilePic", so an absent value leaves its key out of
    // the body altogether, unlike the manual form, which sends "username" as "".
    if (name) body["username"] = *name;
    if (pictureLink) body["profilePic"] = *pictureLink;
    return body;
}

}  // namespace norvanta
