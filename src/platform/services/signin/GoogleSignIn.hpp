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

namespace platform::services {

// The account a Google sign-in produced, with its profile.
struct GoogleUser {
    GoogleUser() = default;
    GoogleUser(std::string userID, std::optional<std::string> name, std::string email, bool hasImage = false,
               std::string imageLink = {})
        : userID(std::move(userID)),
          name(std::move(name)),
          email(std::move(email)),
          hasImage(hasImage),
          imageLink(std::move(imageLink)) {}

    std::string userID;
    std::optional<std::string> name;  // absent when the profile has no name
    std::string email;
    bool hasImage = false;
    std::string imageLink;  // the picture's base link, when hasImage

    // The picture link at a square dimension in pixels; absent without a picture.
    std::optional<std::string> imageURL(unsigned dimension) const;
};

struct GoogleSignInError {
    int code = 0;
    std::string localizedDescription;
};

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

// The screen the sign-in interface is shown from. Its operations are all optional.
class GoogleSignInUIDelegate {
public:
    virtual ~GoogleSignInUIDelegate() = default;
};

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

// The user's side of the sign-in interface: what tests and the executable's commands do in it.
class GoogleSignInInterface {
public:
    // True while a sign-in waits for the user.
    static bool isShown();
    // The user's answer: ends the shown sign-in with it or, when none is shown, is kept for
    // the next one (a later answer replaces a kept one).
    static void signInAs(GoogleUser user);
    static void cancel();
    static void fail(std::string description);
    static void reset();

    // The error the service gives a cancelled sign-in.
    static constexpr int kCancelledCode = -5;
    static constexpr const char* kCancelledDescription = "The user canceled the sign-in flow.";

private:
    static void answer(std::shared_ptr<const GoogleUser> user, std::optional<GoogleSignInError> error);
};

// The scheme of a link in lower case ("https" of "https://x"); empty when it has none.
std::string linkScheme(const std::string& url);

}  // namespace platform::services
