#pragma once
// Facebook login, as the application sees it. The session (the current access token) belongs
// to the process, like the service's own; a login manager is a cheap handle made where one is
// needed, and logging out through any of them ends the session. Safe from any queue; every
// completion runs later, on the main queue, never inside the call that started it.
#include <functional>
#include <string>
#include <vector>

#include "platform/services/signin/FacebookAccessToken.hpp"
#include "platform/services/signin/FacebookLoginResult.hpp"

namespace platform::services {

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

}  // namespace platform::services
