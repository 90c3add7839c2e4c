#pragma once

namespace norvanta {

// What the chat screen hears from its ChatDataManager.
class ChatDataManagerDelegate {
public:
    virtual ~ChatDataManagerDelegate() = default;
    // A message was appended to the data manager's messages.
    virtual void messageReceived() = 0;
    // For the screen's own use; the data manager never calls it.
    virtual void reloadMessages() = 0;
};

}  // namespace norvanta
