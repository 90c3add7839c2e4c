/*
 * Runs Google sign-ins on one shared instance whose fields are guarded by mutex_. signIn() marks a
 * sign-in as shown, and GoogleSignInInterface::answer() ends it; an answer that finds none shown
 * waits in the single slot kept_, which the next signIn() consumes. Both routes reach deliver(),
 * which posts to the main queue, stores a new user and then tells the delegate. Links take a
 * separate path: handle() records them and compares their scheme with the reversed client id,
 * without touching the sign-in state.
 */
#include "platform/services/signin/GoogleSignIn.hpp"

#include "platform/services/signin/GoogleSignInInterface.hpp"
#include "platform/services/signin/LinkScheme.hpp"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Utf8Text.hpp"
#include "platform/runtime/CallTrace.hpp"
#include "platform/runtime/DispatchQueue.hpp"

namespace platform::services {

namespace {
std::string lower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "123-abc.apps.googleusercontent.com" -> "com.googleusercontent.apps.123-abc".
std::string reversedClientID(const std::string& clientID) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = clientID.find('.', start);
        // Without a further dot this takes the rest of the text, so the last part is stored before
        // the loop ends. "a.b.c" gives {a, b, c}, joined from the back as "c.b.a".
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
    // Null once the delegate's owner has let go of it; the returned pointer keeps it alive for the
    // caller.
    return delegate_.lock();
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
        // Read before the flag is cleared, so an earlier sign-in still waiting can be ended below.
        replaced = shown_;
        shown_ = false;
        // A kept answer ends this sign-in at once and shown_ stays false, so shown_ and kept_ are
        // never set together.
        if (kept_) {
            answer = std::move(kept_);
            kept_.reset();
        } else {
            shown_ = true;
        }
    }
    // Posted outside the lock, since mutex_ is not recursive and the delivery locks it itself.
    if (replaced) deliver({nullptr, GoogleSignInError{-4, "Another sign-in was started."}});
    if (answer) deliver(std::move(*answer));
}

// Later on the main queue: a success becomes the current user first, then the delegate (if
// still there) hears how the sign-in ended.
void GoogleSignIn::deliver(Answer answer) {
    // Capturing the bare this relies on the shared instance being a static that outlives ordinary
    // queue work.
    runtime::DispatchQueue::main().async([this, answer = std::move(answer)] {
        std::shared_ptr<GoogleSignInDelegate> delegate;
        {
            std::lock_guard lock(mutex_);
            // An error leaves an earlier current user in place.
            if (answer.user) currentUser_ = answer.user;
            // Looked up at delivery rather than at signIn(), so the delegate set by then is the
            // one told. The shared pointer keeps it alive through the call.
            delegate = delegate_.lock();
        }
        // The lock is released by now, so the delegate may call back into this object, even
        // signIn().
        if (delegate) delegate->didSignInFor(*this, answer.user, answer.error);
    });
}

bool GoogleSignIn::handle(const std::string& url, const std::optional<std::string>& sourceApplication,
                          const nlohmann::json& annotation) {
    (void)sourceApplication;
    (void)annotation;
    runtime::traceCall("google.handleURL");
    std::lock_guard lock(mutex_);
    // Recorded before the checks, so links that are turned down are listed too.
    handedLinks_.push_back(url);
    // Needed because an empty id reverses to an empty string, which would equal the empty scheme
    // of a link that has none.
    if (clientID_.empty()) return false;
    // linkScheme() answers in lower case, so the id is lowered too:
    // "12-Ab.apps.googleusercontent.com" accepts "com.googleusercontent.apps.12-ab:/x".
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
    // Counts calls, including those made with nobody signed in. The delegate is not told.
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

bool GoogleSignInInterface::isShown() {
    auto& g = GoogleSignIn::sharedInstance();
    std::lock_guard lock(g.mutex_);
    return g.shown_;
}

void GoogleSignInInterface::signInAs(GoogleUser user) {
    // What the user entered arrives as the service's text always is: bytes that are no UTF-8
    // become U+FFFD.
    for (std::string* text : {&user.userID, &user.email, &user.imageLink}) *text = foundation::repairedUtf8(*text);
    if (user.name) user.name = foundation::repairedUtf8(*user.name);
    answer(std::make_shared<const GoogleUser>(std::move(user)), std::nullopt);
}

void GoogleSignInInterface::cancel() { answer(nullptr, GoogleSignInError{kCancelledCode, kCancelledDescription}); }

void GoogleSignInInterface::fail(std::string description) {
    answer(nullptr, GoogleSignInError{-1, std::move(description)});
}

void GoogleSignInInterface::reset() {
    auto& g = GoogleSignIn::sharedInstance();
    std::lock_guard lock(g.mutex_);
    // The client id and both delegates are left as they were.
    g.shown_ = false;
    g.kept_.reset();
    g.currentUser_.reset();
    g.signOutCount_ = 0;
    g.handedLinks_.clear();
}

void GoogleSignInInterface::answer(std::shared_ptr<const GoogleUser> user, std::optional<GoogleSignInError> error) {
    auto& g = GoogleSignIn::sharedInstance();
    {
        std::lock_guard lock(g.mutex_);
        if (!g.shown_) {
            g.kept_ = GoogleSignIn::Answer{std::move(user), std::move(error)};
            return;
        }
        // Cleared under the lock that read it, so one sign-in gets one answer; a second answer
        // finds the flag down and is kept.
        g.shown_ = false;
    }
    g.deliver({std::move(user), std::move(error)});
}

}  // namespace platform::services
