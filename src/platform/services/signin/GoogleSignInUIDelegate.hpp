#pragma once

namespace platform::services {

// The screen the sign-in interface is shown from. Its operations are all optional.
class GoogleSignInUIDelegate {
public:
    virtual ~GoogleSignInUIDelegate() = default;
};

}  // namespace platform::services
