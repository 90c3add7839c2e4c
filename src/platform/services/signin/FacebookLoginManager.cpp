/*
 * Keeps one process-wide login session and pairs each login with an answer, whichever of the two
 * comes first. logIn() parks its handler in the session until FacebookLoginInterface::finish()
 * brings a result; a result that finds no handler waiting is queued, and the next logIn() takes it
 * at once. Both paths end in deliver(), which posts to the main queue, stores a successful token
 * and then runs the handler. The session is guarded by its mutex, and deliver() is called after
 * that lock is released because the posted task may take it again.
 */
#include "platform/services/signin/FacebookLoginManager.hpp"

#include "platform/services/signin/FacebookLoginInterface.hpp"

#include <deque>
#include <mutex>

#include "platform/runtime/DispatchQueue.hpp"

namespace platform::services {

namespace {
struct Session {
    std::mutex mutex;
    std::optional<std::string> token;
    int logOutCount = 0;
    // The login interface.
    std::optional<FacebookLoginManager::Handler> shownLogin;
    std::vector<std::string> permissions;
    // Oldest first. Never filled while shownLogin is set: logIn() shows a login only when this is
    // empty, and finish() adds here only when no login is shown.
    std::deque<FacebookLoginResult> keptAnswers;
};

// Built on first use. The reference comes back unlocked, so callers take the mutex before touching
// the other fields.
Session& session() {
    static Session instance;
    return instance;
}

// Ends a login with the user's answer, later on the main queue: a success first makes its
// token current, so the handler already finds it.
void deliver(FacebookLoginManager::Handler handler, FacebookLoginResult result, std::vector<std::string> permissions) {
    // Only an empty list is filled in: a plain success() after asking for {"email"} reports
    // {"email"}, while a result that names its own grants keeps them.
    if (result.kind == FacebookLoginResult::Kind::success && result.grantedPermissions.empty())
        result.grantedPermissions = std::move(permissions);
    runtime::DispatchQueue::main().async([handler = std::move(handler), result = std::move(result)] {
        // setCurrent() has released the mutex by the time the handler runs, so the handler may
        // call current(), logOut() or logIn() without deadlock.
        if (result.kind == FacebookLoginResult::Kind::success) FacebookAccessToken::setCurrent(result.token);
        if (handler) handler(result);
    });
}
}  // namespace

FacebookLoginResult FacebookLoginResult::success(std::string token) {
    FacebookLoginResult r;
    r.kind = Kind::success;
    r.token = std::move(token);
    return r;
}

FacebookLoginResult FacebookLoginResult::cancelled() { return FacebookLoginResult{}; }

FacebookLoginResult FacebookLoginResult::failed(std::string description) {
    FacebookLoginResult r;
    r.kind = Kind::failed;
    r.errorDescription = std::move(description);
    return r;
}

std::optional<std::string> FacebookAccessToken::current() {
    std::lock_guard lock(session().mutex);
    return session().token;
}

void FacebookAccessToken::setCurrent(std::optional<std::string> token) {
    std::lock_guard lock(session().mutex);
    session().token = std::move(token);
}

void FacebookLoginManager::logIn(std::vector<std::string> readPermissions, Handler handler) {
    std::optional<Handler> replaced;
    std::optional<FacebookLoginResult> answer;
    {
        std::lock_guard lock(session().mutex);
        auto& s = session();
        replaced = std::move(s.shownLogin);
        // A moved-from optional still holds a value, so without the reset the slot would go on
        // counting as a shown login.
        s.shownLogin.reset();
        // Copied rather than moved, because the kept-answer path below still needs the list.
        s.permissions = readPermissions;
        if (!s.keptAnswers.empty()) {
            answer = std::move(s.keptAnswers.front());
            s.keptAnswers.pop_front();
        } else {
            // Even an empty handler fills the slot, so such a login counts as shown and can be
            // finished.
            s.shownLogin = std::move(handler);
        }
    }
    if (replaced) deliver(std::move(*replaced), FacebookLoginResult::failed("Another login was started."), {});
    if (answer) deliver(std::move(handler), std::move(*answer), std::move(readPermissions));
}

void FacebookLoginManager::logOut() {
    std::lock_guard lock(session().mutex);
    session().token.reset();
    ++session().logOutCount;
}

int FacebookLoginManager::logOutCountForTesting() {
    std::lock_guard lock(session().mutex);
    return session().logOutCount;
}

bool FacebookLoginInterface::isShown() {
    std::lock_guard lock(session().mutex);
    return session().shownLogin.has_value();
}

std::vector<std::string> FacebookLoginInterface::requestedPermissions() {
    std::lock_guard lock(session().mutex);
    return session().permissions;
}

void FacebookLoginInterface::finish(FacebookLoginResult result) {
    std::optional<FacebookLoginManager::Handler> shown;
    std::vector<std::string> permissions;
    {
        std::lock_guard lock(session().mutex);
        auto& s = session();
        if (!s.shownLogin) {
            s.keptAnswers.push_back(std::move(result));
            return;
        }
        shown = std::move(s.shownLogin);
        s.shownLogin.reset();
        // Copied, so requestedPermissions() still reports the last login's list after it has
        // ended.
        permissions = s.permissions;
    }
    deliver(std::move(*shown), std::move(result), std::move(permissions));
}

void FacebookLoginInterface::reset() {
    std::lock_guard lock(session().mutex);
    // The waiting handler is dropped without being called.
    session().shownLogin.reset();
    session().keptAnswers.clear();
    session().permissions.clear();
    session().token.reset();
    session().logOutCount = 0;
}

}  // namespace platform::services
