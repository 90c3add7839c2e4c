#pragma once
// The kind of a chat message; its raw text is stored in the message record.
#include <optional>
#include <string>
#include <string_view>

namespace norvanta {

enum class MessageType { text, image, audio };

std::string rawValue(MessageType type);
// Only the three raw texts exactly ("text", "image", "audio"); absent for any other text.
std::optional<MessageType> messageTypeFromRawValue(std::string_view raw);

}  // namespace norvanta
