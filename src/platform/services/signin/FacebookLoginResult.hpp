#pragma once
#include <string>
#include <vector>

namespace platform::services {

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

}  // namespace platform::services
