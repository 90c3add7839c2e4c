#pragma once
// Queues. Rules:
// - DispatchQueue::main() is the main run loop: its work runs on the main thread, FIFO, and
//   asyncAfter runs by the run loop's clock (manual in tests).
// - A SerialQueue has a thread of its own and runs its work one item at a time, FIFO;
//   asyncAfter there runs by real time. Destroying it runs what was already queued, then joins.
// - async never runs the work inside the call, on any queue.
// - A SerialQueue may also service an event source (a network poll): while it has no work,
//   its thread waits in the source instead of sleeping, so events and work share one thread.
#include <condition_variable>
#include <deque>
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

private:
    void loop();
    std::string label_;
    std::shared_ptr<QueueEventSource> source_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform::runtime
