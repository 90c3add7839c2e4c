#include "app/realtime/OnlineNotification.hpp"

#include <nlohmann/json.hpp>

#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/Database.hpp"

namespace norvanta {

using platform::database::DataEventType;
using platform::database::DataSnapshot;

OnlineNotification& OnlineNotification::shared() {
    static OnlineNotification notification;
    return notification;
}

void OnlineNotification::fecthOnlineStatus(const std::string& userID) {
    if (!isUsableNodeKey(userID)) return;
    userStatusRef = platform::database::Database::database().reference(FirebaseNode::users).child(userID);
    fetchData(FirebaseNode::status, [](bool online) { shared().customOnlinNotification = online; });
}

void OnlineNotification::fetchData(const std::string& key, std::function<void(bool)> success) {
    if (!userStatusRef || !success) return;
    userStatusRef->child(key).observeSingleEvent(DataEventType::value, [success](const DataSnapshot& snapshot) {
        if (!snapshot.exists()) return;
        success(snapshot.value().is_string() && snapshot.value().get<std::string>() == "Online");
    });
}

}  // namespace norvanta
