#pragma once
// Reads whether one user is online into customOnlinNotification. Used on the main queue.
#include <functional>
#include <optional>
#include <string>

#include "platform/database/DatabaseReference.hpp"

namespace norvanta {

class OnlineNotification {
public:
    static OnlineNotification& shared();

    // userStatusRef = Users/<userId>, then fetchData("status", ...) into
    // customOnlinNotification, so the read is Users/<userId>/status. Nothing for an id that
    // cannot name a node.
    void fecthOnlineStatus(const std::string& userID);
    // Reads the child `key` of userStatusRef once; when it holds a value, `success` gets
    // whether it is the text "Online".
    void fetchData(const std::string& key, std::function<void(bool)> success);

    std::optional<platform::database::DatabaseReference> userStatusRef;
    bool customOnlinNotification = false;

private:
    OnlineNotification() = default;
};

}  // namespace norvanta
