#pragma once
// References for a typing indicator, a read flag and a user's online state. Nothing sets them
// yet, so the application shows no typing indicator. Used on the main queue.
#include <optional>

#include "platform/database/DatabaseReference.hpp"

namespace norvanta {

class TypingAndOnlineHandler {
public:
    static TypingAndOnlineHandler& shared();

    // Writes {"isTyping": false} to lastTypingRef and {"read_status": false} to
    // userLastReadMessageRef, each when set.
    void applicationIsTerminating();

    std::optional<platform::database::DatabaseReference> lastTypingRef;
    std::optional<platform::database::DatabaseReference> userOnlineRef;
    std::optional<platform::database::DatabaseReference> userLastReadMessageRef;

private:
    TypingAndOnlineHandler() = default;
};

}  // namespace norvanta
