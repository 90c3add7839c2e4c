/*
 * Builds the path and the content of a privacy record; writing it is left to the caller.
 */
#include "app/realtime/DataProtectionRecord.hpp"

#include <nlohmann/json.hpp>

#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/Database.hpp"

namespace norvanta {

std::optional<platform::database::DatabaseReference> DataProtectionRecord::reference(const std::string& userId) {
    if (!isUsableNodeKey(userId)) return std::nullopt;
    return platform::database::Database::database().reference(FirebaseNode::dataProtection).child(userId);
}

// Takes both choices as given, without checking them against the three constants, and includes
// both keys so that a whole-node write loses neither.
nlohmann::json DataProtectionRecord::value(const std::string& imageChoice, const std::string& lastSeenChoice) {
    return nlohmann::json{{imgStatus, imageChoice}, {lastseenStatus, lastSeenChoice}};
}

}  // namespace norvanta
