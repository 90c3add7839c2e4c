#pragma once
// Google sign-in, as the application sees it: one shared instance holding the user signed in
// through it (absent when none). Safe from any queue.
#include <memory>
#include <mutex>
#include <string>

namespace platform::services {

// The account a Google sign-in produced.
struct GoogleUser {
    std::string userID;
    std::string name;
    std::string email;
};

class GoogleSignIn {
public:
    static GoogleSignIn& sharedInstance();

    // The signed-in user, or null.
    std::shared_ptr<const GoogleUser> currentUser() const;
    void setCurrentUser(std::shared_ptr<const GoogleUser> user);
    // Forgets the signed-in user. Harmless when nobody is signed in.
    void signOut();

    // Test hooks: how often signOut() was called in this process.
    int signOutCountForTesting() const;

private:
    GoogleSignIn() = default;
    mutable std::mutex mutex_;
    std::shared_ptr<const GoogleUser> currentUser_;
    int signOutCount_ = 0;
};

}  // namespace platform::services
