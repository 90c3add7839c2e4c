#pragma once
#include <optional>
#include <string>

namespace platform::services {

// The process's current Facebook access token (a secret: never logged).
class FacebookAccessToken {
public:
    static std::optional<std::string> current();
    static void setCurrent(std::optional<std::string> token);
};

}  // namespace platform::services
