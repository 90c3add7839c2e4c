#pragma once
// The body of "register" for the three ways of signing up, so that the sign-up screen, the
// Facebook and the Google paths and the back end agree on one format. Every value is text
// except "latitude" and "longitude" (numbers); only "email" is percent-encoded (encodeEmoji).
// The device's address and coordinates are read from the application delegate when the body
// is built (main queue): "" and (0, 0) until the first location has been resolved.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace norvanta {

struct DeviceLocation {
    std::string address;
    double latitude = 0;
    double longitude = 0;
};

struct RegisterRequest {
    // register_type "manual": the typed address and password, "verify_status" "0",
    // "is_updated" "" and no "profilePic".
    static nlohmann::json manual(const std::string& email, const std::string& password);
    // register_type "facebook", from the Graph reply to the "me" request: "email", "name",
    // "gender", "age" and "picture" -> "data" -> "url", each read as raw text ("" when
    // missing or null; an age text "null" also gives ""), "activate", "verify_status" "1".
    static nlohmann::json facebook(const nlohmann::json& graphReply);
    // register_type "gmail": the Google profile's name (left out when absent), e-mail, and the
    // link of its picture at 120 pixels (left out when absent).
    static nlohmann::json gmail(const std::optional<std::string>& name, const std::string& email,
                                const std::optional<std::string>& pictureLink);

    // The same bodies with the location given, for callers off the main queue and for tests.
    static nlohmann::json manual(const std::string& email, const std::string& password, const DeviceLocation& at);
    static nlohmann::json facebook(const nlohmann::json& graphReply, const DeviceLocation& at);
    static nlohmann::json gmail(const std::optional<std::string>& name, const std::string& email,
                                const std::optional<std::string>& pictureLink, const DeviceLocation& at);

    // The application delegate's address and coordinates. Main queue.
    static DeviceLocation deviceLocation();
};

}  // namespace norvanta
