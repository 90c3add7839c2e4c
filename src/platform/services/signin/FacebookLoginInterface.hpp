#pragma once
#include <string>
#include <vector>

#include "platform/services/signin/FacebookLoginResult.hpp"

namespace platform::services {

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
    // As on a fresh launch: forgets kept answers and any shown login (without calling it), the
    // current token and the count of log-outs.
    static void reset();
};

}  // namespace platform::services
