#include "app/realtime/MessageType.hpp"

namespace norvanta {

std::string rawValue(MessageType type) {
    switch (type) {
    case MessageType::text: return "text";
    case MessageType::image: return "image";
    case MessageType::audio: return "audio";
    }
    return "text";
}

std::optional<MessageType> messageTypeFromRawValue(std::string_view raw) {
    if (raw == "text") return MessageType::text;
    if (raw == "image") return MessageType::image;
    if (raw == "audio") return MessageType::audio;
    return std::nullopt;
}

}  // namespace norvanta
