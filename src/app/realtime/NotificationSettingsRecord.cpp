#include "app/realtime/NotificationSettingsRecord.hpp"

#include <nlohmann/json.hpp>

#include "app/common/JsonFields.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/Database.hpp"

namespace norvanta {

nlohmann::json NotificationSettingsRecord::defaultRecord() {
    return nlohmann::json{{notiStatus, online}, {tone, on}, {vibrate, on}, {message, on}};
}

std::optional<platform::database::DatabaseReference> NotificationSettingsRecord::reference(const std::string& userId) {
    if (!isUsableNodeKey(userId)) return std::nullopt;
    return platform::database::Database::database().reference(FirebaseNode::notification).child(userId);
}

bool NotificationSettingsRecord::allowsChatMessages(const platform::database::DataSnapshot& record) {
    return record.exists() && textValue(record.value(), message) == std::string(on);
}

bool NotificationSettingsRecord::masterSwitchOnline(const nlohmann::json& value) {
    return value.is_string() && value.get_ref<const std::string&>() == online;
}

}  // namespace norvanta
