#pragma once
// Sends a chat partner a push through the push service, addressed by the player id the
// partner's user record keeps ("device_token"). Two checks come first, one read each, the
// second started from the first one's answer: the partner's "noti_status" is exactly
// "online", and the partner's record has a "device_token" (an empty one included). The post's
// outcome is not observed and nothing is reported. Holds no state; make one per message.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/database/Database.hpp"

namespace norvanta {

class PushNotificationHandler {
public:
    // Reads through the process's client, or the one whose root is given.
    PushNotificationHandler();
    explicit PushNotificationHandler(platform::database::DatabaseReference root) : root_(std::move(root)) {}

    // The chat push: {"contents": {"en": text}, "include_player_ids": [player id],
    // "headings": {"en": "Norvanta"}, "ios_badgeType": "Increase", "ios_badgeCount": 1,
    // "content_available": true, "data": {"postID": senderId}}.
    void sendNotificationMessage(const std::string& to, const std::string& text, const std::string& senderId) const;
    void postNotificationMessage(const std::string& to, const std::string& text, const std::string& senderId) const;
    // The same checks; a push without "headings" and with "data" {"futureUse": ""}.
    void sendNotification(const std::string& to, const std::string& text) const;
    void postNotification(const std::string& to, const std::string& text) const;

    static nlohmann::json chatPushMessage(const std::string& text, const nlohmann::json& playerId,
                                          const std::string& senderId);

private:
    platform::database::DatabaseReference root_;
};

}  // namespace norvanta
