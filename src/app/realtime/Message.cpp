#include "app/realtime/Message.hpp"

#include <nlohmann/json.hpp>

#include "app/common/DateTime.hpp"
#include "app/common/JsonFields.hpp"
#include "platform/database/DataSnapshot.hpp"

namespace norvanta {

Message::Message(std::string senderId, std::string receiverId, std::string message, std::string key,
                 MessageType messageTye, std::string fileUrl, double timeStamp, double imgPosition, bool isSent)
    : key(std::move(key)),
      senderId(std::move(senderId)),
      receiverId(std::move(receiverId)),
      message(std::move(message)),
      messageType(messageTye),
      fileUrl(std::move(fileUrl)),
      timeStamp(timeStamp),
      imagePostion(imgPosition),
      sent(isSent) {}

Message::Message(const platform::database::DataSnapshot& snapshot) : key(snapshot.key()) {
    const auto& record = snapshot.value();
    senderId = textField(record, "user_id");
    receiverId = textField(record, "receiverId");
    message = textField(record, "message");
    if (auto kind = textValue(record, "message_type")) {
        if (*kind == "text")
            messageType = MessageType::text;
        else if (*kind == "image")
            messageType = MessageType::image;
        else
            messageType = MessageType::audio;
    }
    fileUrl = textField(record, "file_url");
    timeStamp = numberValue(record, "timestamp").value_or(0);
}

nlohmann::json Message::toAnyObject() const {
    return nlohmann::json{
        {"user_id", senderId},
        {"receiverId", receiverId},
        {"message", message},
        {"message_type", messageType ? rawValue(*messageType) : std::string()},
        {"image_pos", 0},
        {"timestamp", unixTimeStamp()},
        {"file_url", fileUrl},
        {"isSent", false},
    };
}

}  // namespace norvanta
