/*
 * Runs a block after an interval on the main run loop, once or repeatedly. Each firing posts the
 * next, and the timer owns itself through keepAlive_ until its last firing or invalidate() breaks
 * that cycle.
 */
#include "platform/runtime/Timer.hpp"

#include "platform/runtime/RunLoop.hpp"

namespace platform::runtime {

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(block)));
    timer->keepAlive_ = timer;
    timer->schedule();
    return timer;
}

// An interval of zero or less becomes 0.0001.
Timer::Timer(double interval, bool repeats, Block block)
    : interval_(interval > 0 ? interval : 0.0001), repeats_(repeats), block_(std::move(block)) {}

void Timer::schedule() {
    std::weak_ptr<Timer> weak = weak_from_this();
    pending_ = RunLoop::main().postAfter(interval_, [weak] {
        if (auto self = weak.lock()) self->fire();
    });
}

void Timer::fire() {
    if (!valid_) return;
    auto self = shared_from_this();  // the block may drop the last outside reference
    pending_ = 0;
    // Posted before the block runs, so an invalidate() inside the block finds the next firing in
    // pending_ and cancels it.
    if (repeats_) schedule();
    else valid_ = false;
    if (block_) {
        Block block = block_;  // may invalidate, which clears block_
        block(*this);
    }
    if (!repeats_ || !valid_) {
        block_ = nullptr;
        keepAlive_.reset();
    }
}

void Timer::invalidate() {
    if (!valid_ && !keepAlive_) return;
    valid_ = false;
    if (pending_) RunLoop::main().cancel(pending_);
    pending_ = 0;
    auto self = shared_from_this();
    block_ = nullptr;
    keepAlive_.reset();
}

}  // namespace platform::runtime
