#pragma once
// Facebook login, as the application sees it. The session (the current access token) belongs
// to the process, like the service's own; a login manager is a cheap handle made where one is
// needed, and logging out through any of them ends the session. Safe from any queue; every
// completion runs later, on the main queue, never inside the call that started it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::services {

// The process's current Facebook access token (a secret: never logged).
class FacebookAccessToken {
public:
    static std::optional<std::string> current();
    static void setCurrent(std::optional<std::string> token);
};

// How a login ended.
struct FacebookLoginResult {
    enum class Kind { success, cancelled, failed };
    Kind kind = Kind::cancelled;
    std::string token;  // success: the new access token, which is now current (a secret)
    std::vector<std::string> grantedPermissions;
    std::vector<std::string> declinedPermissions;
    std::string errorDescription;  // failed: the error's localised description

    static FacebookLoginResult success(std::string token);
    static FacebookLoginResult cancelled();
    static FacebookLoginResult failed(std::string description);
};

class FacebookLoginManager {
public:
    using Handler = std::function<void(const FacebookLoginResult&)>;

    // Default login behaviour and audience.
    FacebookLoginManager() = default;

    // Shows the login interface asking for the read permissions. The handler runs once, on
    // the main queue, when the user has finished with it; a success makes its token current,
    // with the permissions asked for as granted. A login started while another is shown ends
    // the earlier one as failed.
    void logIn(std::vector<std::string> readPermissions, Handler handler);
    // Ends the session: the current access token becomes absent.
    void logOut();

    // Test hooks: how often logOut() was called in this process.
    static int logOutCountForTesting();
};

// The user's side of the login interface: what tests and the executable's commands do in it.
class FacebookLoginInterface {
public:
    // True while a login waits for the user.
    static bool isShown();
    // The read permissions the shown (else the latest) login asked for.
    static std::vector<std::string> requestedPermissions();
    // The user's answer: ends the shown login with it, or, when none is shown, is kept and
    // ends the next login at once (answers are used in the order given).
    static void finish(FacebookLoginResult result);
    // Forgets kept answers and any shown login (without calling it).
    static void reset();
};

}  // namespace platform::services
