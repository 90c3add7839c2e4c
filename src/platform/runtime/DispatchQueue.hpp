#pragma once
// Queues. Rules:
// - DispatchQueue::main() is the main run loop: its work runs on the main thread, FIFO, and
//   asyncAfter runs by the run loop's clock (manual in tests).
// - A SerialQueue has a thread of its own and runs its work one item at a time, FIFO.
//   asyncAfter there runs by real time, through the queue's one timer: work due at the same
//   moment runs in the order it was given; it is never run early.
// - Destroying a SerialQueue, from any thread, runs the work already queued and drops delayed
//   work not yet due. From another thread the destructor waits for that; from the queue's own
//   work (its last owner let go there) the thread finishes it on its own and then ends: the
//   queue's state lives until its thread is done with it.
// - async never runs the work inside the call, on any queue.
// - A SerialQueue may also service an event source (a network poll): while it has no work,
//   its thread waits in the source instead of sleeping, so events and work share one thread.
//   Delayed work there runs when the source's wait returns (its bound: a second or so).
// - A process may hold the threads of new SerialQueues back while it starts (a thread costs
//   much of a start-up): such a queue takes work at once and runs it once the threads are let
//   go, or as soon as something waits for the queue (waitUntilIdle, the destructor,
//   startIfHeld).
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/runtime/RunLoop.hpp"

namespace platform::runtime {

class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;
    static DispatchQueue& main();

    virtual void async(Task task) = 0;
    virtual void asyncAfter(double seconds, Task task) = 0;
    // True when called from work running on this queue.
    virtual bool isCurrent() const = 0;
    virtual const std::string& label() const = 0;
};

// What a SerialQueue's thread waits on besides its own work.
class QueueEventSource {
public:
    virtual ~QueueEventSource() = default;
    // On the queue's thread, when it has nothing to run: handles what is ready, or waits for
    // events (bounded, a second or so) and returns. May queue work with async().
    virtual void waitForEvents() = 0;
    // Any thread: makes a wait in progress, or the next one, return soon.
    virtual void wake() = 0;
};

class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label, std::shared_ptr<QueueEventSource> source = nullptr);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task) override;
    void asyncAfter(double seconds, Task task) override;
    bool isCurrent() const override;
    const std::string& label() const override { return label_; }
    // Blocks until everything queued so far has run (not from the queue itself).
    void waitUntilIdle();
    // Starts the queue's thread now if it is held back (a caller is about to wait for work
    // that only the thread can do).
    void startIfHeld();

    // From now on, new queues start their threads only at `startHeldThreads()` (or when waited
    // for). Called once, early in a process's start.
    static void holdNewThreads();
    // Starts every thread held back and ends the holding.
    static void startHeldThreads();

private:
    struct State;
    struct Holding;
    static Holding& holding();
    static void start(const std::shared_ptr<State>& state);
    static void loop(const std::shared_ptr<State>& state);
    std::string label_;
    std::shared_ptr<State> state_;  // shared with the thread, which may outlive the queue
};

}  // namespace platform::runtime
