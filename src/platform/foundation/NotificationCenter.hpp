#pragma once
// Named notifications with a JSON user-info. Posting is synchronous: observers run on the
// poster's queue, in the order they were added. addObserver returns a token; the observer is
// removed when the token is destroyed or reset, so an observer never outlives its owner.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::foundation {

struct Notification;  // Notification.hpp: what an observer receives
class NotificationCenter;

class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();
    void reset();
    explicit operator bool() const { return id_ != 0; }

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<NotificationCenter*> center, std::uint64_t id) : center_(std::move(center)), id_(id) {}
    std::weak_ptr<NotificationCenter*> center_;
    std::uint64_t id_ = 0;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    static NotificationCenter& defaultCenter();
    NotificationCenter();
    ~NotificationCenter();

    [[nodiscard]] ObserverToken addObserver(const std::string& name, Observer observer);
    // Without a user-info the observers see a null one.
    void post(const std::string& name);
    void post(const std::string& name, const nlohmann::json& userInfo);
    std::size_t observerCount(const std::string& name) const;

private:
    friend class ObserverToken;
    void remove(std::uint64_t id);
    struct Entry {
        std::uint64_t id;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
    std::shared_ptr<NotificationCenter*> self_;  // tokens hold it weakly
};

}  // namespace platform::foundation
