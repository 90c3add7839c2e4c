/*
 * Keeps observers in a list guarded by a mutex and calls them without holding it, so they may add,
 * remove or post themselves. post() works on a snapshot: an observer added during a round waits
 * for the next post, and one removed before its turn is skipped. Tokens reach the center through a
 * weak pointer.
 */
#include "platform/foundation/NotificationCenter.hpp"

#include "platform/foundation/Notification.hpp"

#include <algorithm>

namespace platform::foundation {

ObserverToken::ObserverToken(ObserverToken&& other) noexcept : center_(std::move(other.center_)), id_(other.id_) {
    // The id 0 marks an empty token, so destroying the moved-from one removes nothing.
    other.id_ = 0;
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        center_ = std::move(other.center_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

ObserverToken::~ObserverToken() { reset(); }

void ObserverToken::reset() {
    if (id_ == 0) return;
    // Once the center is destroyed the weak pointer no longer locks, and a token that outlives it
    // does nothing.
    if (auto center = center_.lock()) (*center)->remove(id_);
    id_ = 0;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter() : self_(std::make_shared<NotificationCenter*>(this)) {}
NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard lock(mutex_);
    auto id = nextId_++;
    // Shared so that the copy held by post() keeps the function alive while it runs, even if it
    // removes itself.
    entries_.push_back({id, name, std::make_shared<Observer>(std::move(observer))});
    return ObserverToken(self_, id);
}

void NotificationCenter::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; }),
                   entries_.end());
}

void NotificationCenter::post(const std::string& name) { post(name, nullptr); }

void NotificationCenter::post(const std::string& name, const nlohmann::json& userInfo) {
    // Observers are copied out first: one may remove itself or others, or post again.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e.name == name) targets.emplace_back(e.id, e.observer);
    }
    Notification note{name, userInfo};
    for (auto& [id, observer] : targets) {
        bool stillThere;
        {
            // Asked again before each call: if A removes B, B is not called. The lock ends before
            // the call, as std::mutex cannot be locked twice by one thread.
            std::lock_guard lock(mutex_);
            stillThere = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
        }
        if (stillThere && *observer) (*observer)(note);
    }
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; }));
}

}  // namespace platform::foundation
