#include "platform/services/signin/GoogleSignIn.hpp"

namespace platform::services {

GoogleSignIn& GoogleSignIn::sharedInstance() {
    static GoogleSignIn instance;
    return instance;
}

std::shared_ptr<const GoogleUser> GoogleSignIn::currentUser() const {
    std::lock_guard lock(mutex_);
    return currentUser_;
}

void GoogleSignIn::setCurrentUser(std::shared_ptr<const GoogleUser> user) {
    std::lock_guard lock(mutex_);
    currentUser_ = std::move(user);
}

void GoogleSignIn::signOut() {
    std::lock_guard lock(mutex_);
    currentUser_.reset();
    ++signOutCount_;
}

int GoogleSignIn::signOutCountForTesting() const {
    std::lock_guard lock(mutex_);
    return signOutCount_;
}

}  // namespace platform::services
