/*
 * Clears the typing and read flags through one shared instance at termination; a reference that
 * was never set is skipped, so the call is harmless without a conversation.
 */
#include "app/realtime/TypingAndOnlineHandler.hpp"

#include <nlohmann/json.hpp>

namespace norvanta {

TypingAndOnlineHandler& TypingAndOnlineHandler::shared() {
    static TypingAndOnlineHandler handler;
    return handler;
}

void TypingAndOnlineHandler::applicationIsTerminating() {
    if (lastTypingRef) lastTypingRef->setValue(nlohmann::json{{"isTyping", false}});
    if (userLastReadMessageRef) userLastReadMessageRef->setValue(nlohmann::json{{"read_status", false}});
}

}  // namespace norvanta
