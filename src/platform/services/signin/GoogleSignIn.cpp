#include "platform/services/signin/GoogleSignIn.hpp"

#include <algorithm>
#include <cctype>

#include "platform/runtime/CallTrace.hpp"

namespace platform::services {

namespace {
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "123-abc.apps.googleusercontent.com" -> "com.googleusercontent.apps.123-abc".
std::string reversedClientID(const std::string& clientID) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = clientID.find('.', start);
        parts.push_back(clientID.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!out.empty()) out += '.';
        out += *it;
    }
    return out;
}
}  // namespace

std::string linkScheme(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
    for (unsigned char c : scheme)
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    return lower(scheme);
}

GoogleSignIn& GoogleSignIn::sharedInstance() {
    static GoogleSignIn instance;
    return instance;
}

void GoogleSignIn::setClientID(std::string clientID) {
    runtime::traceCall("google.setClientID");
    std::lock_guard lock(mutex_);
    clientID_ = std::move(clientID);
}

std::string GoogleSignIn::clientID() const {
    std::lock_guard lock(mutex_);
    return clientID_;
}

void GoogleSignIn::setDelegate(std::weak_ptr<GoogleSignInDelegate> delegate) {
    runtime::traceCall("google.setDelegate");
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<GoogleSignInDelegate> GoogleSignIn::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

bool GoogleSignIn::handle(const std::string& url, const std::optional<std::string>& sourceApplication,
                          const nlohmann::json& annotation) {
    (void)sourceApplication;
    (void)annotation;
    runtime::traceCall("google.handleURL");
    std::lock_guard lock(mutex_);
    handedLinks_.push_back(url);
    if (clientID_.empty()) return false;
    return linkScheme(url) == lower(reversedClientID(clientID_));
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

std::vector<std::string> GoogleSignIn::handedLinksForTesting() const {
    std::lock_guard lock(mutex_);
    return handedLinks_;
}

}  // namespace platform::services
