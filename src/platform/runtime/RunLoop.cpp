#include "platform/runtime/RunLoop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace platform::runtime {

RunLoop& RunLoop::main() {
    // Never destroyed: background queues may still post while the process ends (their
    // threads are joined by later static destructors), and must find the loop intact.
    static RunLoop* const loop = new RunLoop;
    return *loop;
}

RunLoop::RunLoop()
    : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), clock_(std::make_shared<SystemClock>()),
      owner_(std::this_thread::get_id()) {}

bool RunLoop::claimWakeLocked() {
    if (!sleeping_) return false;
    sleeping_ = false;  // one write wakes it; later posts before it runs need none
    return true;
}

void RunLoop::wakeSleeper() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
}

void RunLoop::wakeIfSleepingLocked() {
    if (claimWakeLocked()) wakeSleeper();
}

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

namespace {
// The calling thread's open PostBatches, and whether a post inside them owes the loop a wake-up.
thread_local int batchDepth = 0;
thread_local bool wakeOwed = false;
}  // namespace

RunLoop::PostBatch::PostBatch() { ++batchDepth; }

RunLoop::PostBatch::~PostBatch() {
    if (--batchDepth > 0 || !wakeOwed) return;
    wakeOwed = false;
    RunLoop& loop = main();
    bool wake;
    {
        std::lock_guard lock(loop.mutex_);
        wake = loop.claimWakeLocked();
    }
    if (wake) loop.wakeSleeper();
}

// The wake-up is written once the lock is let go: the woken loop's first step is to take it.
void RunLoop::post(Task task) {
    if (!task) return;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(task));
        if (batchDepth > 0 && sleeping_) wakeOwed = true;
        else wake = claimWakeLocked();
    }
    if (wake) wakeSleeper();
}

std::uint64_t RunLoop::postAfter(double delaySeconds, Task task) {
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        double due = clock_->monotonic() + (delaySeconds > 0 ? delaySeconds : 0);
        delayed_.emplace(due, Delayed{id, std::move(task)});
        // The sleeping loop looks again at when it must wake.
        wakeIfSleepingLocked();
    }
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

int RunLoop::msUntilDueLocked() const {
    // With a manual clock, time moves only through advance(): no delayed work falls due in a wait.
    if (clock_->isManual() || delayed_.empty()) return -1;
    const double inSeconds = nextDueLocked() - clock_->monotonic();
    if (inSeconds <= 0) return 0;
    return static_cast<int>(std::min(std::ceil(inSeconds * 1000.0), 24.0 * 3600 * 1000));
}

std::uint64_t RunLoop::addDescriptor(int fd, short events, DescriptorCallback callback) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextDescriptorId_++;
    descriptors_.emplace(id, Descriptor{fd, events, std::make_shared<DescriptorCallback>(std::move(callback))});
    wakeIfSleepingLocked();  // a sleeping poll() waits on the new one too
    return id;
}

void RunLoop::setDescriptorEvents(std::uint64_t id, short events) {
    std::lock_guard lock(mutex_);
    auto it = descriptors_.find(id);
    if (it == descriptors_.end() || it->second.events == events) return;
    it->second.events = events;
    wakeIfSleepingLocked();
}

void RunLoop::removeDescriptor(std::uint64_t id) {
    DescriptorCallback doomed;  // let go of outside the lock: its captures may post
    {
        std::lock_guard lock(mutex_);
        auto it = descriptors_.find(id);
        if (it == descriptors_.end()) return;
        // A wait that found it ready may still hold it: emptied, it is not called.
        doomed = std::move(*it->second.callback);
        *it->second.callback = nullptr;
        descriptors_.erase(it);
    }
}

std::size_t RunLoop::waitLocked(std::unique_lock<std::mutex>& lock, int timeoutMs, bool withWake) {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<DescriptorCallback>> callbacks;
    fds.reserve(descriptors_.size() + 1);
    callbacks.reserve(descriptors_.size());
    if (withWake) fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    for (auto& [id, descriptor] : descriptors_) {
        fds.push_back(pollfd{descriptor.fd, descriptor.events, 0});
        callbacks.push_back(descriptor.callback);
    }
    if (withWake) sleeping_ = timeoutMs != 0;
    lock.unlock();
    int count = fds.empty() ? 0 : poll(fds.data(), fds.size(), timeoutMs);
    if (fds.empty() && timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    lock.lock();
    if (withWake) {
        sleeping_ = false;
        std::uint64_t drained;
        if (count > 0 && fds.front().revents) [[maybe_unused]] auto read = ::read(wakeFd_, &drained, sizeof drained);
    }
    lock.unlock();
    std::size_t ran = 0;
    if (count <= 0) return ran;
    const std::size_t first = withWake ? 1 : 0;
    for (std::size_t i = first; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        // Removed meanwhile (maybe by an earlier callback of this round): emptied, not called.
        DescriptorCallback callback;
        {
            std::lock_guard relock(mutex_);
            if (*callbacks[i - first]) callback = *callbacks[i - first];
        }
        if (!callback) continue;
        callback(fds[i].revents);
        ++ran;
    }
    return ran;
}

std::size_t RunLoop::runDescriptors(double realTimeoutSeconds) {
    bindToCurrentThread();
    const int ms = realTimeoutSeconds <= 0 ? 0 : static_cast<int>(std::ceil(realTimeoutSeconds * 1000.0));
    std::unique_lock lock(mutex_);
    return waitLocked(lock, ms, false);
}

bool RunLoop::takeReady(Task& out) {
    std::lock_guard lock(mutex_);
    promoteDueLocked(clock_->monotonic());
    if (ready_.empty()) return false;
    out = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

std::size_t RunLoop::runUntilIdle() {
    bindToCurrentThread();
    std::size_t count = 0;
    Task task;
    while (true) {
        while (takeReady(task)) {
            Task run = std::move(task);
            task = nullptr;
            run();
            ++count;
        }
        std::unique_lock lock(mutex_);
        if (descriptors_.empty()) break;
        const std::size_t ran = waitLocked(lock, 0, false);
        if (ran == 0) break;
        count += ran;
    }
    return count;
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double realTimeoutSeconds) {
    bindToCurrentThread();
    using namespace std::chrono;
    auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(realTimeoutSeconds));
    while (true) {
        runUntilIdle();
        if (predicate()) return true;
        std::unique_lock lock(mutex_);
        const auto now = steady_clock::now();
        if (now >= deadline) return false;
        if (!ready_.empty()) continue;
        // Short waits keep the predicate fresh when other threads change state without posting.
        auto ms = std::min<long>(5, duration_cast<milliseconds>(deadline - now).count() + 1);
        const int due = msUntilDueLocked();
        if (due >= 0 && due < ms) ms = due;
        waitLocked(lock, static_cast<int>(ms));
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
        std::unique_lock lock(mutex_);
        if (stopRequested_) break;
        if (!ready_.empty()) continue;
        // Sleeps until the next due time it knows, or for good; delayed work added meanwhile,
        // posts, stop() and ready descriptors wake it.
        const int due = msUntilDueLocked();
        if (due == 0) continue;
        waitLocked(lock, due);
    }
}

void RunLoop::setBeforeWaitingHandler(Task handler) { beforeWaiting_ = std::move(handler); }

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        wakeIfSleepingLocked();
    }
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
