/*
 * Passes events to the handler in arrival order, queueing later ones while a step or hold is
 * pending.
 */
#include "platform/database/StreamFeed.hpp"

#include "platform/runtime/DispatchQueue.hpp"

namespace platform::database::detail {

void StreamFeed::take(foundation::ServerSentEvent event) {
    if (closing_) return;
    // A non-empty queue also blocks, so a newcomer cannot overtake older events.
    if (step_ || held_ || !waiting_.empty()) return waiting_.push_back(std::move(event));
    handler_(std::move(event), *this);
}

void StreamFeed::continueWith(Step step) {
    step_ = std::move(step);
    // The weak pointer lets a queued step lapse once the feed is gone.
    runtime::DispatchQueue::main().async([weak = weak_from_this()] {
        if (auto feed = weak.lock()) feed->resume();
    });
}

void StreamFeed::proceed(const std::function<void()>& tell) {
    held_ = false;
    if (closing_) {
        waiting_.clear();
        return;
    }
    tell();
    drain();
}

void StreamFeed::resume() {
    if (closing_) {
        step_ = nullptr;
        waiting_.clear();
        return;
    }
    Step step = std::move(step_);
    // A moved-from std::function may still test true, which would stall drain().
    step_ = nullptr;
    if (step()) return continueWith(std::move(step));
    drain();
}

void StreamFeed::drain() {
    // Rechecked each turn, since the handler may start a step or hold.
    while (!step_ && !held_ && !waiting_.empty() && !closing_) {
        auto event = std::move(waiting_.front());
        waiting_.pop_front();
        handler_(std::move(event), *this);
    }
}

}  // namespace platform::database::detail
