#include "service/StreamOutbox.hpp"

namespace service {

bool StreamOutbox::push(std::string chunk) { return push(StreamChunk{std::move(chunk), nullptr, {}, {}}); }

bool StreamOutbox::push(StreamChunk chunk) {
    std::deque<StreamChunk> dropped;  // freed after the lock
    std::shared_ptr<ValueText> waitFor;
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || ended_) return false;
        const std::size_t size = chunk.size();
        // The chunk whose text is being made is not waiting for the reader: it is on its way.
        std::size_t waiting = pending_;
        if (!chunks_.empty() && chunks_.front().value && !chunks_.front().value->ready()) waiting -= chunks_.front().size();
        const bool behind = waiting > 0 && (waiting + size > maxPending_ || (budget_ && budget_->over()));
        if (behind) {
            // Cut off: what waits is dropped, the server's thread ends the stream.
            dropped = std::move(chunks_);
            chunks_.clear();
            pending_ = 0;
            closed_ = true;
        } else {
            if (budget_) chunk.lease = budget_->take(chunk.head.size() + chunk.tail.size());
            if (chunk.value && !chunk.value->ready()) waitFor = chunk.value;
            pending_ += size;
            chunks_.push_back(std::move(chunk));
        }
        wakeLocked();
        running = !closed_;
    }
    if (waitFor) {
        // Woken again once the text is made (at once if it is by now).
        waitFor->whenReady([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->readied();
        });
    }
    return running;
}

void StreamOutbox::wakeLocked() {
    if (wake_ && !wakePending_) {
        wakePending_ = true;
        wake_();
    }
}

void StreamOutbox::readied() {
    std::lock_guard lock(mutex_);
    if (!ended_) wakeLocked();
}

void StreamOutbox::close() {
    std::lock_guard lock(mutex_);
    if (closed_ || ended_) return;
    closed_ = true;
    wakeLocked();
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
    wakePending_ = true;
    wake_();
}

bool StreamOutbox::take(std::deque<StreamChunk>& out) {
    std::lock_guard lock(mutex_);
    wakePending_ = false;
    out.clear();
    // In order, up to the first whose text is still being made.
    while (!chunks_.empty() && (!chunks_.front().value || chunks_.front().value->ready())) {
        pending_ -= chunks_.front().size();
        out.push_back(std::move(chunks_.front()));
        chunks_.pop_front();
    }
    // A closed stream ends once what it still holds has gone.
    return !ended_ && (!closed_ || !chunks_.empty());
}

void StreamOutbox::finish() {
    std::function<void()> handler, wake;
    std::deque<StreamChunk> dropped;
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
