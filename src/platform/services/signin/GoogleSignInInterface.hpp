#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/services/signin/GoogleSignInError.hpp"
#include "platform/services/signin/GoogleUser.hpp"

namespace platform::services {

// The user's side of the sign-in interface: what tests and the executable's commands do in it.
class GoogleSignInInterface {
public:
    // True while a sign-in waits for the user.
    static bool isShown();
    // The user's answer: ends the shown sign-in with it or, when none is shown, is kept for
    // the next one (a later answer replaces a kept one). Its texts reach the application as
    // UTF-8, bytes that are none replaced by U+FFFD.
    static void signInAs(GoogleUser user);
    static void cancel();
    static void fail(std::string description);
    // As on a fresh launch: no sign-in shown, no answer kept, nobody signed in, the service's
    // test counts back at zero.
    static void reset();

    // The error the service gives a cancelled sign-in.
    static constexpr int kCancelledCode = -5;
    static constexpr const char* kCancelledDescription = "The user canceled the sign-in flow.";

private:
    static void answer(std::shared_ptr<const GoogleUser> user, std::optional<GoogleSignInError> error);
};

}  // namespace platform::services
