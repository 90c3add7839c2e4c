#pragma once
// Google sign-in, as the application sees it: one shared instance holding the client id, the
// delegate that learns how a sign-in ended, and the user signed in through it (absent when
// none). Safe from any queue; the delegate is held weakly.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::services {

// The account a Google sign-in produced.
struct GoogleUser {
    std::string userID;
    std::string name;
    std::string email;
};

struct GoogleSignInError {
    int code = 0;
    std::string localizedDescription;
};

class GoogleSignIn;

class GoogleSignInDelegate {
public:
    virtual ~GoogleSignInDelegate() = default;
    // How a sign-in ended: a user, or an error.
    virtual void didSignInFor(GoogleSignIn& signIn, std::shared_ptr<const GoogleUser> user,
                              const std::optional<GoogleSignInError>& error) = 0;
};

class GoogleSignIn {
public:
    static GoogleSignIn& sharedInstance();

    void setClientID(std::string clientID);
    std::string clientID() const;
    void setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate);
    std::shared_ptr<GoogleSignInDelegate> delegate() const;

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
    GoogleSignIn() = default;
    mutable std::mutex mutex_;
    std::string clientID_;
    std::weak_ptr<GoogleSignInDelegate> delegate_;
    std::shared_ptr<const GoogleUser> currentUser_;
    int signOutCount_ = 0;
    std::vector<std::string> handedLinks_;
};

// The scheme of a link in lower case ("https" of "https://x"); empty when it has none.
std::string linkScheme(const std::string& url);

}  // namespace platform::services
