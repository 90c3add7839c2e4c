#include "app/realtime/PushNotificationHandler.hpp"

#include <functional>

#include <nlohmann/json.hpp>

#include "app/realtime/FirebaseNode.hpp"
#include "app/realtime/NotificationSettingsRecord.hpp"
#include "platform/database/Database.hpp"
#include "platform/services/push/PushClient.hpp"

namespace norvanta {

using platform::database::Database;
using platform::database::DataEventType;
using platform::database::DataSnapshot;

namespace {
// Runs `post` with the receiver's player id once both checks pass.
void whenPushAllowed(const platform::database::DatabaseReference& root, const std::string& to,
                     std::function<void(const nlohmann::json& playerId)> post) {
    if (!isUsableNodeKey(to)) return;
    root.child(FirebaseNode::notification)
        .child(to)
        .child(NotificationSettingsRecord::notiStatus)
        .observeSingleEvent(DataEventType::value, [root, to, post = std::move(post)](const DataSnapshot& status) {
            if (!NotificationSettingsRecord::masterSwitchOnline(status.value())) return;
            root.child(FirebaseNode::users)
                .child(to)
                .child(FirebaseNode::deviceToken)
                .observeSingleEvent(DataEventType::value, [post](const DataSnapshot& token) {
                    if (!token.exists()) return;
                    // A value that is not a text is handed over as it is (null in the list).
                    post(token.value().is_string() ? token.value() : nlohmann::json());
                });
        });
}
}  // namespace

PushNotificationHandler::PushNotificationHandler() : root_(Database::database().reference()) {}

nlohmann::json PushNotificationHandler::chatPushMessage(const std::string& text, const nlohmann::json& playerId,
                                                        const std::string& senderId) {
    return nlohmann::json{
        {"contents", {{"en", text}}},
        {"include_player_ids", nlohmann::json::array({playerId})},
        {"headings", {{"en", "Norvanta"}}},
        {"ios_badgeType", "Increase"},
        {"ios_badgeCount", 1},
        {"content_available", true},
        {"data", {{"postID", senderId}}},
    };
}

void PushNotificationHandler::sendNotificationMessage(const std::string& to, const std::string& text,
                                                      const std::string& senderId) const {
    postNotificationMessage(to, text, senderId);
}

void PushNotificationHandler::postNotificationMessage(const std::string& to, const std::string& text,
                                                      const std::string& senderId) const {
    whenPushAllowed(root_, to, [text, senderId](const nlohmann::json& playerId) {
        platform::services::PushClient::shared().postNotification(chatPushMessage(text, playerId, senderId));
    });
}

void PushNotificationHandler::sendNotification(const std::string& to, const std::string& text) const {
    postNotification(to, text);
}

void PushNotificationHandler::postNotification(const std::string& to, const std::string& text) const {
    whenPushAllowed(root_, to, [text](const nlohmann::json& playerId) {
        platform::services::PushClient::shared().postNotification(nlohmann::json{
            {"contents", {{"en", text}}},
            {"include_player_ids", nlohmann::json::array({playerId})},
            {"ios_badgeType", "Increase"},
            {"ios_badgeCount", 1},
            {"content_available", true},
            {"data", {{"futureUse", ""}}},
        });
    });
}

}  // namespace norvanta
