#include "platform/services/signin/FacebookLoginManager.hpp"

#include <mutex>

namespace platform::services {

namespace {
struct Session {
    std::mutex mutex;
    std::optional<std::string> token;
    int logOutCount = 0;
};

Session& session() {
    static Session instance;
    return instance;
}
}  // namespace

std::optional<std::string> FacebookAccessToken::current() {
    std::lock_guard lock(session().mutex);
    return session().token;
}

void FacebookAccessToken::setCurrent(std::optional<std::string> token) {
    std::lock_guard lock(session().mutex);
    session().token = std::move(token);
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

}  // namespace platform::services
