#pragma once
// Test hooks of the push client, apart from its API: the device's registration, the user's
// answer to the permission prompt, and what was started and posted.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/services/push/PushClient.hpp"

namespace platform::services {

class PushTestHooks {
public:
    // The device registered (a player id) or not (absent).
    static void setPlayerId(const std::optional<std::string>& playerId);
    // What the user answers when asked (true unless set).
    static void setPermissionAnswer(bool accept);
    static int promptCount();

    static bool started();
    static std::string appId();
    static PushSettings settings();

    // The notifications posted so far (the last thousand), oldest first.
    static std::vector<nlohmann::json> posted();
    // Called (on the posting queue) with each notification posted from now on.
    static void onPost(std::function<void(const nlohmann::json&)> listener);

    // Back to a fresh launch: not started, nothing asked or posted, no registration, no
    // listener, the relay connection closed.
    static void reset();
};

}  // namespace platform::services
