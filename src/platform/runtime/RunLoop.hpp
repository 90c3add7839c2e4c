#pragma once
// The main run loop. Rules:
// - One per process (RunLoop::main()), serviced by the thread that calls its run functions:
//   the executable's main thread or the test's thread. That thread is "main".
// - post() appends at the tail from any thread; posted work never runs inside post().
// - Work posted with the same due time runs one by one in FIFO order; delayed work runs when
//   the clock reaches its due time, earlier due times first, also when it was added from
//   another thread while the loop slept.
// - With a manual clock, time moves only through advance(); runUntil() still waits in real
//   time for work posted from other threads (network replies).
// - With nothing ready the loop sleeps at once; it never spins. Looking for work in a loop
//   gained a little on an idle machine and lost several times that once cores were shared.
// - A thread that posts several pieces of work in one go (a network completion: its result
//   and what it asked for on the way) holds a PostBatch meanwhile: its posts wake a sleeping
//   loop once, when the batch ends, instead of once each.
// - Descriptor sources: the loop waits on file descriptors (sockets) together with its posts,
//   in one poll(2); a source's callback runs on the loop's thread when its descriptor is ready,
//   as part of the loop's work. An eventfd wakes the sleeping poll for posts, delayed work and
//   stop(). runUntilIdle() also runs the sources ready now, without waiting. A source removed on
//   the loop's thread is never called again; its callback is let go of outside the loop's lock.
// - An idle loop sleeps in poll(): a process with nothing to do burns no CPU.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/runtime/Clock.hpp"

namespace platform::runtime {

using Task = std::function<void()>;

class RunLoop {
public:
    static RunLoop& main();

    // The clock the loop and the whole process read. Tests install a ManualClock first.
    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;
    // The manual clock, or null when the loop runs on real time.
    ManualClock* manualClock() const;

    void post(Task task);
    // Returns an id that cancel() takes.
    std::uint64_t postAfter(double delaySeconds, Task task);
    void cancel(std::uint64_t id);

    // The calling thread becomes the loop's thread (done by every run function).
    void bindToCurrentThread();
    bool isCurrentThread() const;

    // Runs what is ready now (and what that work posts), without waiting. Returns the count.
    std::size_t runUntilIdle();
    // Runs work until the predicate holds or the real-time timeout passes; true if it holds.
    bool runUntil(const std::function<bool()>& predicate, double realTimeoutSeconds = 5.0);
    // Manual clock only: moves time forward, firing delayed work at its own due time in order.
    void advance(double seconds);
    // Runs until stop(); real or manual clock.
    void run();
    void stop();
    // Called by run() each time it has drained the ready work and is about to wait (the end
    // of a burst of work), on the loop's thread. Work the handler posts runs before the wait.
    void setBeforeWaitingHandler(Task handler);

    // Descriptor sources. `events` are poll(2) events (POLLIN, POLLOUT); the callback hears the
    // events that came (POLLERR and POLLHUP included). Any thread may add, change or remove one.
    using DescriptorCallback = std::function<void(short revents)>;
    std::uint64_t addDescriptor(int fd, short events, DescriptorCallback callback);
    void setDescriptorEvents(std::uint64_t id, short events);
    void removeDescriptor(std::uint64_t id);
    // Waits up to `realTimeoutSeconds` for a descriptor source to be ready and runs the ready
    // ones, and nothing else (no posted work): for a caller on the loop's thread that must drive
    // its own I/O while it blocks the loop. Returns how many ran.
    std::size_t runDescriptors(double realTimeoutSeconds);

    std::size_t pendingCount() const;
    std::size_t delayedCount() const;

    // While one is alive on a thread, that thread's post()s queue their work at once but leave
    // waking the sleeping loop to the batch's end: one wake-up for all of them. For a short
    // piece of work only (the loop waits for its end); never held while waiting for the loop.
    // Batches nest; the outermost one wakes.
    class PostBatch {
    public:
        PostBatch();
        ~PostBatch();
        PostBatch(const PostBatch&) = delete;
        PostBatch& operator=(const PostBatch&) = delete;
    };

private:
    RunLoop();
    struct Delayed {
        std::uint64_t id;
        Task task;
    };
    bool takeReady(Task& out);  // moves due delayed work to the ready queue first
    void promoteDueLocked(double now);
    double nextDueLocked() const;
    // Milliseconds until the next delayed work is due (real clock), -1 when none is.
    int msUntilDueLocked() const;

    struct Descriptor {
        int fd;
        short events;
        std::shared_ptr<DescriptorCallback> callback;  // reset when removed
    };
    // Sleeps in poll() (the lock is let go meanwhile) until a post, a ready descriptor or
    // `timeoutMs` (-1: no limit); runs the ready descriptors' callbacks outside the lock.
    // Returns how many ran; returns with the lock let go.
    std::size_t waitLocked(std::unique_lock<std::mutex>& lock, int timeoutMs, bool withWake = true);
    // Takes the loop's sleep (true when it sleeps in poll() waiting for the wake descriptor):
    // the caller then writes the wake descriptor, once, also after letting the lock go.
    bool claimWakeLocked();
    void wakeSleeper();
    void wakeIfSleepingLocked();

    mutable std::mutex mutex_;
    int wakeFd_ = -1;       // eventfd: written when work comes for a loop asleep in poll()
    bool sleeping_ = false;  // in poll() waiting for the wake descriptor
    std::map<std::uint64_t, Descriptor> descriptors_;
    std::uint64_t nextDescriptorId_ = 1;
    std::shared_ptr<Clock> clock_;
    std::deque<Task> ready_;
    std::multimap<double, Delayed> delayed_;
    std::uint64_t nextId_ = 1;
    std::atomic<std::thread::id> owner_;
    bool stopRequested_ = false;
    Task beforeWaiting_;  // touched only on the loop's thread
};

// True on the main run loop's thread.
bool isMainThread();

}  // namespace platform::runtime
