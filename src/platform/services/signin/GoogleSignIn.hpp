#pragma once
// Google sign-in, as the application sees it: one shared instance holding the client id, the
// delegate that learns how a sign-in ended, the screen the sign-in interface is shown from,
// and the user signed in through it (absent when none). Safe from any queue; the delegates
// are held weakly, and the delegate is told later, on the main queue, never inside signIn().
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/services/signin/GoogleSignInDelegate.hpp"
#include "platform/services/signin/GoogleSignInError.hpp"
#include "platform/services/signin/GoogleSignInUIDelegate.hpp"
#include "platform/services/signin/GoogleUser.hpp"

namespace platform::services {

class GoogleSignIn {
public:
    static GoogleSignIn& sharedInstance();

    void setClientID(std::string clientID);
    std::string clientID() const;
    void setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate);
    std::shared_ptr<GoogleSignInDelegate> delegate() const;
    void setUiDelegate(std::weak_ptr<GoogleSignInUIDelegate> uiDelegate);
    std::shared_ptr<GoogleSignInUIDelegate> uiDelegate() const;

    // Shows the sign-in interface. When the user has finished, a success becomes the current
    // user and the delegate hears how it ended; a sign-in started while another is shown ends
    // the earlier one with an error.
    void signIn();

    // A link that opened the application: true when it is this client's sign-in redirect,
    // whose scheme is the client id reversed ("com.googleusercontent.apps.<id>").
    bool handle(const std::string& url, const std::optional<std::string>& sourceApplication,
                const nlohmann::json& annotation);

    // The signed-in user, or null.
    std::shared_ptr<const GoogleUser> currentUser() const;
    void setCurrentUser(std::shared_ptr<const GoogleUser> user);
    // Forgets the signed-in user. Harmless when nobody is signed in.
    void signOut();

    // Test hooks: how often signOut() was called in this process; the links handed over.
    int signOutCountForTesting() const;
    std::vector<std::string> handedLinksForTesting() const;

private:
    friend class GoogleSignInInterface;
    GoogleSignIn() = default;
    struct Answer {
        std::shared_ptr<const GoogleUser> user;
        std::optional<GoogleSignInError> error;
    };
    void deliver(Answer answer);

    mutable std::mutex mutex_;
    std::string clientID_;
    std::weak_ptr<GoogleSignInDelegate> delegate_;
    std::weak_ptr<GoogleSignInUIDelegate> uiDelegate_;
    std::shared_ptr<const GoogleUser> currentUser_;
    int signOutCount_ = 0;
    std::vector<std::string> handedLinks_;
    bool shown_ = false;
    std::optional<Answer> kept_;
};

}  // namespace platform::services
