#pragma once
#include <string>

namespace norvanta {

// What the chat screen hears from its ChatDataManager.
class ChatDataManagerDelegate {
public:
    virtual ~ChatDataManagerDelegate() = default;
    // A message was appended to the data manager's messages.
    virtual void messageReceived() = 0;
    // The data manager's messages changed otherwise: a message left the conversation (one of
    // this device's that the database refused, taken back).
    virtual void reloadMessages() = 0;
    // A message this data manager sent was refused by the database: it is not stored, nobody
    // gets it, and it is no longer among the messages. `text` is what was sent.
    virtual void messageNotSent(const std::string& text) { (void)text; }
};

}  // namespace norvanta
