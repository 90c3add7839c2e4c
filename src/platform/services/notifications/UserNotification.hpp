#pragma once
// A notification as the user-notification centre hands it over, and the user's response to one.
#include <string>

#include <nlohmann/json.hpp>

namespace platform::services {

struct UserNotification {
    std::string identifier;
    std::string title;
    std::string body;
    nlohmann::json userInfo = nlohmann::json::object();  // the payload the sender attached
};

struct NotificationResponse {
    UserNotification notification;
    std::string actionIdentifier = "default";  // the user tapped the notification itself
};

}  // namespace platform::services
