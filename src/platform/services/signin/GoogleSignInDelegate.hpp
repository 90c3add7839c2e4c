#pragma once
#include <memory>
#include <optional>

#include "platform/services/signin/GoogleSignInError.hpp"
#include "platform/services/signin/GoogleUser.hpp"

namespace platform::services {

class GoogleSignIn;

class GoogleSignInDelegate {
public:
    virtual ~GoogleSignInDelegate() = default;
    // How a sign-in ended: a user, or an error (a cancelled sign-in is an error too).
    virtual void didSignInFor(GoogleSignIn& signIn, std::shared_ptr<const GoogleUser> user,
                              const std::optional<GoogleSignInError>& error) = 0;
    // The user's access was revoked.
    virtual void didDisconnectWith(GoogleSignIn& signIn, std::shared_ptr<const GoogleUser> user,
                                   const std::optional<GoogleSignInError>& error) {
        (void)signIn;
        (void)user;
        (void)error;
    }
};

}  // namespace platform::services
