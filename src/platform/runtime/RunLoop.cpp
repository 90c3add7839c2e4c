#include "platform/runtime/RunLoop.hpp"

#include <chrono>
#include <limits>

#include "platform/runtime/SpinWait.hpp"

namespace platform::runtime {

RunLoop& RunLoop::main() {
    // Never destroyed: background queues may still post while the process ends (their
    // threads are joined by later static destructors), and must find the loop intact.
    static RunLoop* const loop = new RunLoop;
    return *loop;
}

RunLoop::RunLoop() : clock_(std::make_shared<SystemClock>()), owner_(std::this_thread::get_id()) {}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(mutex_);
    if (clock) clock_ = std::move(clock);
}

std::shared_ptr<Clock> RunLoop::clock() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

ManualClock* RunLoop::manualClock() const {
    std::lock_guard lock(mutex_);
    return clock_->isManual() ? static_cast<ManualClock*>(clock_.get()) : nullptr;
}

void RunLoop::post(Task task) {
    if (!task) return;
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(task));
        signals_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
}

std::uint64_t RunLoop::postAfter(double delaySeconds, Task task) {
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        double due = clock_->monotonic() + (delaySeconds > 0 ? delaySeconds : 0);
        delayed_.emplace(due, Delayed{id, std::move(task)});
        signals_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    return id;
}

void RunLoop::cancel(std::uint64_t id) {
    Task doomed;  // destroyed outside the lock: its captures may post or cancel
    {
        std::lock_guard lock(mutex_);
        for (auto it = delayed_.begin(); it != delayed_.end(); ++it) {
            if (it->second.id == id) {
                doomed = std::move(it->second.task);
                delayed_.erase(it);
                break;
            }
        }
    }
}

// Asked on every turn of the loop and by every "am I on main?" check, while other threads post:
// an atomic, so neither takes the loop's lock.
void RunLoop::bindToCurrentThread() { owner_.store(std::this_thread::get_id(), std::memory_order_release); }

bool RunLoop::isCurrentThread() const { return owner_.load(std::memory_order_acquire) == std::this_thread::get_id(); }

void RunLoop::promoteDueLocked(double now) {
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
        ready_.push_back(std::move(delayed_.begin()->second.task));
        delayed_.erase(delayed_.begin());
    }
}

double RunLoop::nextDueLocked() const {
    return delayed_.empty() ? std::numeric_limits<double>::infinity() : delayed_.begin()->first;
}

bool RunLoop::soonerWorkLocked(double dueWhenSleeping) const {
    // With a manual clock, time moves only through advance(): no delayed work falls due in a wait.
    return !clock_->isManual() && nextDueLocked() < dueWhenSleeping;
}

bool RunLoop::takeReady(Task& out) {
    std::lock_guard lock(mutex_);
    promoteDueLocked(clock_->monotonic());
    if (ready_.empty()) {
        signalsWhenDrained_ = signals_.load(std::memory_order_relaxed);
        return false;
    }
    out = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

std::size_t RunLoop::runUntilIdle() {
    bindToCurrentThread();
    std::size_t count = 0;
    Task task;
    while (takeReady(task)) {
        Task run = std::move(task);
        task = nullptr;
        run();
        ++count;
    }
    if (count > 0) ranWorkSinceSleep_ = true;
    return count;
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double realTimeoutSeconds) {
    bindToCurrentThread();
    using namespace std::chrono;
    auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(realTimeoutSeconds));
    while (true) {
        runUntilIdle();
        if (predicate()) return true;
        spinIfBusy();
        std::unique_lock lock(mutex_);
        if (steady_clock::now() >= deadline) return false;
        auto wakeAt = deadline;
        if (!clock_->isManual() && !delayed_.empty()) {
            double inSeconds = nextDueLocked() - clock_->monotonic();
            auto due = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(inSeconds > 0 ? inSeconds : 0));
            if (due < wakeAt) wakeAt = due;
        }
        // Short waits keep the predicate fresh when other threads change state without posting.
        auto slice = steady_clock::now() + milliseconds(5);
        if (slice < wakeAt) wakeAt = slice;
        const double dueWhenSleeping = nextDueLocked();
        wake_.wait_until(lock, wakeAt, [&] { return !ready_.empty() || soonerWorkLocked(dueWhenSleeping); });
    }
}

void RunLoop::advance(double seconds) {
    bindToCurrentThread();
    ManualClock* manual = manualClock();
    if (!manual) return;
    double target = manual->monotonic() + (seconds > 0 ? seconds : 0);
    runUntilIdle();
    while (true) {
        double next;
        {
            std::lock_guard lock(mutex_);
            next = nextDueLocked();
        }
        if (next > target) break;
        if (next > manual->monotonic()) manual->advance(next - manual->monotonic());
        runUntilIdle();
    }
    if (target > manual->monotonic()) manual->advance(target - manual->monotonic());
    runUntilIdle();
}

void RunLoop::run() {
    bindToCurrentThread();
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
    }
    while (true) {
        runUntilIdle();
        if (beforeWaiting_) {
            Task handler = beforeWaiting_;  // it may replace itself
            handler();
        }
        spinIfBusy();
        std::unique_lock lock(mutex_);
        if (stopRequested_) break;
        if (!ready_.empty()) continue;
        // Delayed work added meanwhile, from any thread, that is due before this wait ends
        // wakes the loop too: it sleeps until the next due time it knows, or for good.
        const double dueWhenSleeping = nextDueLocked();
        auto woken = [&] { return !ready_.empty() || stopRequested_ || soonerWorkLocked(dueWhenSleeping); };
        if (!clock_->isManual() && !delayed_.empty()) {
            double inSeconds = dueWhenSleeping - clock_->monotonic();
            if (inSeconds <= 0) continue;
            wake_.wait_for(lock, std::chrono::duration<double>(inSeconds), woken);
        } else {
            wake_.wait(lock, woken);
        }
    }
}

void RunLoop::spinIfBusy() {
    if (!ranWorkSinceSleep_) return;
    // Once per burst: a loop that finds nothing within the spin sleeps until work comes.
    ranWorkSinceSleep_ = false;
    const std::uint64_t drained = [&] {
        std::lock_guard lock(mutex_);
        return signalsWhenDrained_;
    }();
    if (expectedPosts_.load(std::memory_order_acquire) == 0) {
        spinUntil([&] { return signals_.load(std::memory_order_acquire) != drained; });
        return;
    }
    // Work is on its way: spin until it comes, or until nobody expects to post any more.
    spinUntil(
        [&] {
            return signals_.load(std::memory_order_acquire) != drained ||
                   expectedPosts_.load(std::memory_order_acquire) == 0;
        },
        kSpinWhilePostDue);
}

RunLoop::ExpectedPost RunLoop::expectPost() { return ExpectedPost(expectedPosts_); }

void RunLoop::setBeforeWaitingHandler(Task handler) { beforeWaiting_ = std::move(handler); }

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        signals_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
}

std::size_t RunLoop::pendingCount() const {
    std::lock_guard lock(mutex_);
    return ready_.size();
}

std::size_t RunLoop::delayedCount() const {
    std::lock_guard lock(mutex_);
    return delayed_.size();
}

bool isMainThread() { return RunLoop::main().isCurrentThread(); }

}  // namespace platform::runtime
