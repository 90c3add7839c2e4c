/*
 * Queues a stream's chunks from whichever thread makes them until the server's thread collects
 * them. Producers push and wake; the server attaches its wake, takes the whole queue at each turn,
 * and finishes when take() answers false. The mutex guards the queue and the flags that say
 * whether the stream still runs.
 */
#include "service/StreamOutbox.hpp"

namespace service {

bool StreamOutbox::push(std::string chunk) {
    std::lock_guard lock(mutex_);
    if (closed_ || ended_) return false;
    if (pending_ > 0 && pending_ + chunk.size() > maxPending_) {
        // Cut off: what waits is dropped, the server's thread ends the stream.
        chunks_.clear();
        pending_ = 0;
        closed_ = true;
    } else {
        pending_ += chunk.size();
        chunks_.push_back(std::move(chunk));
    }
    // One wake is enough until the next take(), which collects whatever was pushed in between.
    if (wake_ && !wakePending_) {
        wakePending_ = true;
        wake_();
    }
    return !closed_;
}

void StreamOutbox::close() {
    std::lock_guard lock(mutex_);
    if (closed_ || ended_) return;
    closed_ = true;
    if (wake_ && !wakePending_) {
        wakePending_ = true;
        wake_();
    }
}

bool StreamOutbox::open() const {
    std::lock_guard lock(mutex_);
    return !closed_ && !ended_;
}

void StreamOutbox::onEnd(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    onEnd_ = std::move(handler);
}

void StreamOutbox::attach(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    // Wakes at once, since chunks may have been pushed, or the stream closed, before there was
    // anyone to wake.
    wakePending_ = true;
    wake_();
}

bool StreamOutbox::take(std::deque<std::string>& out) {
    std::lock_guard lock(mutex_);
    wakePending_ = false;
    out = std::move(chunks_);
    chunks_.clear();
    pending_ = 0;
    // False can come with a filled `out`: the last chunks of a closed stream are still to be
    // written.
    return !closed_ && !ended_;
}

void StreamOutbox::finish() {
    // Declared outside the locked block, so that what they hold is destroyed after the mutex is
    // released.
    std::function<void()> handler, wake;
    std::deque<std::string> dropped;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = true;
        handler = std::move(onEnd_);
        onEnd_ = nullptr;
        wake = std::move(wake_);  // it may hold the connection: let go of it here
        wake_ = nullptr;
        dropped = std::move(chunks_);
        chunks_.clear();
        pending_ = 0;
    }
    if (handler) handler();
}

}  // namespace service
