#include "platform/database/StreamFeed.hpp"

#include <algorithm>

#include "platform/runtime/DispatchQueue.hpp"

namespace platform::database::detail {

void StreamFeed::handedOver(std::uint64_t total) {
    if (total - roundStart_ < kRound) return;
    roundStart_ = total;
    std::unique_lock lock(mutex_);
    const std::uint64_t round = ++posted_;
    lock.unlock();
    runtime::DispatchQueue::main().async([feed = shared_from_this(), round] {
        {
            std::lock_guard lock(feed->mutex_);
            feed->reached_ = std::max(feed->reached_, round);
        }
        feed->changed_.notify_all();
    });
    lock.lock();
    changed_.wait(lock, [&] { return reached_ + 1 >= round || closing_; });
}

void StreamFeed::close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
}

bool StreamFeed::closing() const {
    std::lock_guard lock(mutex_);
    return closing_;
}

void StreamFeed::giveBack(std::vector<std::function<void()>> spent) {
    std::lock_guard lock(spentMutex_);
    if (spent_.empty()) return spent_.swap(spent);
    for (auto& task : spent) spent_.push_back(std::move(task));
}

void StreamFeed::releaseSpent() {
    std::vector<std::function<void()>> spent;
    std::lock_guard lock(spentMutex_);
    spent.swap(spent_);
}

}  // namespace platform::database::detail
