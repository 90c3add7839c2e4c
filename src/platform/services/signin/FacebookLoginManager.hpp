#pragma once
// Facebook login, as the application sees it. The session (the current access token) belongs
// to the process, like the service's own; a login manager is a cheap handle made where one is
// needed, and logging out through any of them ends the session. Safe from any queue.
#include <optional>
#include <string>

namespace platform::services {

// The process's current Facebook access token (a secret: never logged).
class FacebookAccessToken {
public:
    static std::optional<std::string> current();
    static void setCurrent(std::optional<std::string> token);
};

class FacebookLoginManager {
public:
    // Default login behaviour and audience.
    FacebookLoginManager() = default;
    // Ends the session: the current access token becomes absent.
    void logOut();

    // Test hooks: how often logOut() was called in this process.
    static int logOutCountForTesting();
};

}  // namespace platform::services
