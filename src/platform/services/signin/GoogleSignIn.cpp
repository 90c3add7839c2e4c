#include "platform/services/signin/GoogleSignIn.hpp"

#include "platform/runtime/DispatchQueue.hpp"

namespace platform::services {

std::optional<std::string> GoogleUser::imageURL(unsigned dimension) const {
    if (!hasImage || imageLink.empty()) return std::nullopt;
    const char separator = imageLink.find('?') == std::string::npos ? '?' : '&';
    return imageLink + separator + "sz=" + std::to_string(dimension);
}

GoogleSignIn& GoogleSignIn::sharedInstance() {
    static GoogleSignIn instance;
    return instance;
}

void GoogleSignIn::setClientID(std::string clientID) {
    std::lock_guard lock(mutex_);
    clientID_ = std::move(clientID);
}

std::string GoogleSignIn::clientID() const {
    std::lock_guard lock(mutex_);
    return clientID_;
}

void GoogleSignIn::setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void GoogleSignIn::setUiDelegate(std::weak_ptr<GoogleSignInUIDelegate> uiDelegate) {
    std::lock_guard lock(mutex_);
    uiDelegate_ = std::move(uiDelegate);
}

std::shared_ptr<GoogleSignInUIDelegate> GoogleSignIn::uiDelegate() const {
    std::lock_guard lock(mutex_);
    return uiDelegate_.lock();
}

void GoogleSignIn::signIn() {
    bool replaced = false;
    std::optional<Answer> answer;
    {
        std::lock_guard lock(mutex_);
        replaced = shown_;
        shown_ = false;
        if (kept_) {
            answer = std::move(kept_);
            kept_.reset();
        } else {
            shown_ = true;
        }
    }
    if (replaced) deliver({nullptr, std::string("Another sign-in was started.")});
    if (answer) deliver(std::move(*answer));
}

// Later on the main queue: a success becomes the current user first, then the delegate (if
// still there) hears the outcome.
void GoogleSignIn::deliver(Answer answer) {
    runtime::DispatchQueue::main().async([this, answer = std::move(answer)] {
        std::shared_ptr<GoogleSignInDelegate> delegate;
        {
            std::lock_guard lock(mutex_);
            if (answer.user) currentUser_ = answer.user;
            delegate = delegate_.lock();
        }
        if (delegate) delegate->didSignInFor(answer.user, answer.error);
    });
}

bool GoogleSignIn::handle(const std::string& url, const std::optional<std::string>&, const std::optional<std::string>&) {
    const std::string id = clientID();
    const std::string suffix = ".apps.googleusercontent.com";
    if (id.size() <= suffix.size() || id.compare(id.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::string scheme = "com.googleusercontent.apps." + id.substr(0, id.size() - suffix.size());
    return url.size() > scheme.size() && url.compare(0, scheme.size(), scheme) == 0 && url[scheme.size()] == ':';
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

bool GoogleSignInInterface::isShown() {
    auto& g = GoogleSignIn::sharedInstance();
    std::lock_guard lock(g.mutex_);
    return g.shown_;
}

void GoogleSignInInterface::signInAs(GoogleUser user) {
    answer(std::make_shared<const GoogleUser>(std::move(user)), std::nullopt);
}

void GoogleSignInInterface::cancel() { answer(nullptr, std::string(kCancelledDescription)); }

void GoogleSignInInterface::fail(std::string description) { answer(nullptr, std::move(description)); }

void GoogleSignInInterface::reset() {
    auto& g = GoogleSignIn::sharedInstance();
    std::lock_guard lock(g.mutex_);
    g.shown_ = false;
    g.kept_.reset();
}

void GoogleSignInInterface::answer(std::shared_ptr<const GoogleUser> user, std::optional<std::string> error) {
    auto& g = GoogleSignIn::sharedInstance();
    {
        std::lock_guard lock(g.mutex_);
        if (!g.shown_) {
            g.kept_ = GoogleSignIn::Answer{std::move(user), std::move(error)};
            return;
        }
        g.shown_ = false;
    }
    g.deliver({std::move(user), std::move(error)});
}

}  // namespace platform::services
