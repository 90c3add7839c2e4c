#pragma once
// Google sign-in, as the application sees it: one shared instance with the client id, a
// delegate that receives finished sign-ins, an interface delegate that the sign-in interface
// is shown from, and the user signed in through it (absent when none). Safe from any queue;
// the delegate is called later, on the main queue, never inside signIn().
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

// Receives the outcome of a sign-in started with signIn().
class GoogleSignInDelegate {
public:
    virtual ~GoogleSignInDelegate() = default;
    // Exactly one of user and error is set; error is the localised description (a cancelled
    // sign-in is an error too).
    virtual void didSignInFor(const std::shared_ptr<const GoogleUser>& user, const std::optional<std::string>& error) = 0;
    virtual void didDisconnectWith(const std::shared_ptr<const GoogleUser>& user, const std::optional<std::string>& error) = 0;
};

// The screen the sign-in interface is shown from. Its operations are all optional; the
// application implements none.
class GoogleSignInUIDelegate {
public:
    virtual ~GoogleSignInUIDelegate() = default;
};

class GoogleSignIn {
public:
    static GoogleSignIn& sharedInstance();

    void setClientID(std::string clientID);
    std::string clientID() const;
    // Both held weakly.
    void setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate);
    void setUiDelegate(std::weak_ptr<GoogleSignInUIDelegate> uiDelegate);
    std::shared_ptr<GoogleSignInUIDelegate> uiDelegate() const;

    // Shows the sign-in interface. When the user has finished, a success becomes the current
    // user and the delegate hears of it; a sign-in started while another is shown ends the
    // earlier one with an error.
    void signIn();
    // True when the link is this client's sign-in callback (its scheme is the client id's
    // reversed form).
    bool handle(const std::string& url, const std::optional<std::string>& sourceApplication,
                const std::optional<std::string>& annotation);

    // The signed-in user, or null.
    std::shared_ptr<const GoogleUser> currentUser() const;
    void setCurrentUser(std::shared_ptr<const GoogleUser> user);
    // Forgets the signed-in user. Harmless when nobody is signed in.
    void signOut();

    // Test hooks: how often signOut() was called in this process.
    int signOutCountForTesting() const;

private:
    friend class GoogleSignInInterface;
    GoogleSignIn() = default;
    struct Answer {
        std::shared_ptr<const GoogleUser> user;
        std::optional<std::string> error;
    };
    void deliver(Answer answer);

    mutable std::mutex mutex_;
    std::string clientID_;
    std::weak_ptr<GoogleSignInDelegate> delegate_;
    std::weak_ptr<GoogleSignInUIDelegate> uiDelegate_;
    std::shared_ptr<const GoogleUser> currentUser_;
    bool shown_ = false;
    std::optional<Answer> kept_;
    int signOutCount_ = 0;
};

// The user's side of the sign-in interface: what tests and the executable's commands do in it.
class GoogleSignInInterface {
public:
    static bool isShown();
    // The user's answer: ends the shown sign-in with it or, when none is shown, is kept for
    // the next one (a later answer replaces a kept one).
    static void signInAs(GoogleUser user);
    static void cancel();
    static void fail(std::string description);
    static void reset();

    // The description the service gives a cancelled sign-in.
    static constexpr const char* kCancelledDescription = "The user canceled the sign-in flow.";

private:
    static void answer(std::shared_ptr<const GoogleUser> user, std::optional<std::string> error);
};

}  // namespace platform::services
