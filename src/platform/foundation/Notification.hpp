#pragma once
// What a NotificationCenter observer receives.
#include <string>

#include <nlohmann/json.hpp>

namespace platform::foundation {

struct Notification {
    std::string name;
    nlohmann::json userInfo;  // null when the poster gave none
};

}  // namespace platform::foundation
