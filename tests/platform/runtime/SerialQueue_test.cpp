#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/DispatchQueue.hpp"

using namespace platform::runtime;

namespace {

// A trace written from the queue's thread and read by the test once the expected entries are
// there (waiting in real time with a generous bound; nothing here expects speed).
class Trace {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entries_.size() >= count; });
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

}  // namespace

// Under AddressSanitizer this reads freed memory if the queue's thread still uses the queue
// object after its own work destroyed it.
TEST(SerialQueueTest, ItsOwnWorkCanDestroyItAndWhatWasQueuedStillRuns) {
    auto trace = std::make_shared<Trace>();
    auto queue = std::make_unique<SerialQueue>("test.self-destroying");
    std::promise<void> allQueued;
    queue->async([&queue, trace, ready = allQueued.get_future().share()] {
        ready.wait();
        trace->add("destroy");
        queue.reset();
    });
    queue->async([trace] { trace->add("after"); });
    queue->asyncAfter(3600, [trace] { trace->add("never"); });
    allQueued.set_value();
    ASSERT_TRUE(trace->waitFor(2));
    EXPECT_EQ(trace->entries(), (std::vector<std::string>{"destroy", "after"}));
}

TEST(SerialQueueTest, DelayedWorkRunsByItsDeadlineNeverEarlyAndGoesWithTheQueue) {
    Trace trace;
    auto start = std::chrono::steady_clock::now();
    std::vector<double> ranAfter(2);
    {
        SerialQueue queue("test.delayed");
        queue.asyncAfter(0.2, [&] {
            ranAfter[1] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            trace.add("0.2 s");
        });
        queue.asyncAfter(0.1, [&] {
            ranAfter[0] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            trace.add("0.1 s");
        });
        queue.asyncAfter(0.1, [&] { trace.add("0.1 s, second"); });
        queue.async([&] { trace.add("now"); });
        ASSERT_TRUE(trace.waitFor(4));
        // Far in the future: dropped when the queue goes, without delaying its destruction.
        queue.asyncAfter(3600, [&] { trace.add("never"); });
    }
    EXPECT_EQ(trace.entries(), (std::vector<std::string>{"now", "0.1 s", "0.1 s, second", "0.2 s"}));
    EXPECT_GE(ranAfter[0], 0.1);
    EXPECT_GE(ranAfter[1], 0.2);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3600);
}

// While new threads are held (a start-up before its first screen), a queue takes work and runs
// it once they are let go; one that is waited for, or goes, starts at once.
TEST(SerialQueueTest, AHeldQueueRunsItsWorkWhenLetGoWaitedForOrDestroyed) {
    auto trace = std::make_shared<Trace>();
    SerialQueue::holdNewThreads();
    SerialQueue held("test.held");
    held.async([trace] { trace->add("held"); });
    {
        SerialQueue waited("test.waited");
        waited.async([trace] { trace->add("waited"); });
        waited.waitUntilIdle();
        SerialQueue gone("test.gone");
        gone.async([trace] { trace->add("gone"); });
    }
    // The held queue has no thread yet: nothing of its work can have run.
    EXPECT_EQ(trace->entries(), (std::vector<std::string>{"waited", "gone"}));
    EXPECT_FALSE(held.isCurrent());

    SerialQueue::startHeldThreads();
    ASSERT_TRUE(trace->waitFor(3));
    SerialQueue after("test.after");  // the holding is over: it starts at once
    after.async([trace] { trace->add("after"); });
    ASSERT_TRUE(trace->waitFor(4));
    EXPECT_EQ(trace->entries(), (std::vector<std::string>{"waited", "gone", "held", "after"}));
}
