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

// A remote (push) notification as the device hands it over: the title and body from the
// payload's "aps" → "alert" ({"title", "body"}, or the body alone as text), else from its
// top-level "title" and "alert" texts; the whole payload as the user info. Values of another
// type count as absent.
UserNotification remoteNotification(const nlohmann::json& payload);

struct NotificationResponse {
    UserNotification notification;
    std::string actionIdentifier = "default";  // the user tapped the notification itself
};

}  // namespace platform::services
