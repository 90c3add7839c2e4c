/*
 * Copies one recent-chat entry into plain fields, key by key, so a partly filled entry still gives
 * a usable object.
 */
#include "app/realtime/ChatUser.hpp"

#include <nlohmann/json.hpp>

#include "app/common/JsonFields.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/DataSnapshot.hpp"

namespace norvanta {

ChatUser::ChatUser(const platform::database::DataSnapshot& snapshot) {
    const auto& entry = snapshot.value();
    // Leaves every field at its default; userId is then empty, so two such entries compare equal.
    if (!entry.is_object()) return;
    userId = textField(entry, "_id");
    distance = textField(entry, "distance");
    favourite = textField(entry, "favourite");
    lastMessage = textField(entry, "last_message");
    mesageType = textField(entry, "message_type");
    receiverReadStatus = boolField(entry, FirebaseNode::readStatus);
    // A count that is present but not whole becomes 0 here.
    if (auto it = entry.find(FirebaseNode::unreadMessage); it != entry.end())
        unreadMessageCount = wholeNumber(*it).value_or(0);
    timeStamp = numberValue(entry, "timeStamp").value_or(0);
    age = textField(entry, "age");
}

}  // namespace norvanta
