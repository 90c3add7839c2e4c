#pragma once
// One chat message, and its stored form at Norvanta_Chat/<chatId>/Messages/<autoId>:
//   "user_id" (sender), "receiverId", "message", "message_type", "image_pos" (0),
//   "timestamp" (wire time), "file_url", "isSent" (false).
// Built on the main queue from what the chat sends and from what its listener receives.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/realtime/MessageType.hpp"

namespace platform::database {
class DataSnapshot;
}

namespace norvanta {

class Message {
public:
    Message() = default;
    // An outgoing message.
    Message(std::string senderId, std::string receiverId, std::string message, std::string key,
            MessageType messageTye, std::string fileUrl, double timeStamp, double imgPosition, bool isSent);
    // A stored record, as a child-added event delivers it. Never fails: a field that is
    // missing or of another type keeps its initial value; "message_type" gives text or image
    // for exactly those texts and audio for any other text. "image_pos" and "isSent" are not
    // read.
    explicit Message(const platform::database::DataSnapshot& snapshot);

    // The stored record, with "timestamp" the wire time of this moment (not timeStamp).
    nlohmann::json toAnyObject() const;

    std::string key;
    std::string senderId;
    std::string receiverId;
    std::string message;
    std::optional<MessageType> messageType;
    std::string fileUrl;
    double timeStamp = 0;
    double imagePostion = 0;
    bool sent = false;
};

}  // namespace norvanta
