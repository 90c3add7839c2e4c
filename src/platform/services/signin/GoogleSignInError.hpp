/*
 * Carries the code and readable text of a failed sign-in.
 */
#pragma once
#include <string>

namespace platform::services {

struct GoogleSignInError {
    int code = 0;
    std::string localizedDescription;
};

}  // namespace platform::services
