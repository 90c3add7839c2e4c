/*
 * Builds a notification from a push payload, preferring the alert inside "aps" and falling back to
 * the top-level texts.
 */
#include "platform/services/notifications/UserNotification.hpp"

namespace platform::services {

namespace {
std::string notificationText(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return "";
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

UserNotification remoteNotification(const nlohmann::json& payload) {
    UserNotification notification;
    // Every remote notification gets this same identifier, so it cannot tell two pushes apart.
    notification.identifier = "push";
    notification.userInfo = payload;
    const nlohmann::json* alert = nullptr;
    if (payload.is_object()) {
        auto aps = payload.find("aps");
        if (aps != payload.end() && aps->is_object()) {
            auto found = aps->find("alert");
            // Points into the payload, not a copy; the caller's object outlives this use.
            if (found != aps->end()) alert = &*found;
        }
    }
    if (alert && alert->is_object()) {
        notification.title = notificationText(*alert, "title");
        notification.body = notificationText(*alert, "body");
    } else if (alert && alert->is_string()) {
        notification.body = alert->get<std::string>();
    } else {
        // Also reached when the alert has another type: {"aps": {"alert": 5}, "title": "Hi"} gives
        // the title "Hi" and an empty body.
        notification.title = notificationText(payload, "title");
        notification.body = notificationText(payload, "alert");
    }
    return notification;
}

}  // namespace platform::services
