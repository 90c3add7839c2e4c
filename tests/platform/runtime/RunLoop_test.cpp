#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "platform/runtime/DispatchQueue.hpp"
#include "platform/runtime/Timer.hpp"
#include "support/Harness.hpp"

using namespace platform::runtime;

class RunLoopTest : public testsupport::Harness {};

// Runs the loop until stop(); false when it had to be stopped by a watchdog (only when it
// slept through what should have woken it: the case fails instead of hanging).
bool runWatched(RunLoop& l) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::atomic<bool> timedOut{false};
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (ended.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) return;
        timedOut = true;
        l.post([&] { l.stop(); });
    });
    l.run();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    return !timedOut;
}

TEST_F(RunLoopTest, AsyncRunsLaterInFifoOrderNeverInline) {
    std::vector<int> trace;
    DispatchQueue::main().async([&] {
        trace.push_back(1);
        DispatchQueue::main().async([&] { trace.push_back(3); });
    });
    DispatchQueue::main().async([&] { trace.push_back(2); });
    EXPECT_TRUE(trace.empty());
    runUntilIdle();
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopTest, AsyncAfterFiresByTheManualClockInDueOrder) {
    std::vector<std::string> trace;
    DispatchQueue::main().asyncAfter(2.0, [&] { trace.push_back("2s"); });
    DispatchQueue::main().asyncAfter(1.0, [&] { trace.push_back("1s"); });
    DispatchQueue::main().asyncAfter(1.0, [&] { trace.push_back("1s-b"); });
    runUntilIdle();
    EXPECT_TRUE(trace.empty());
    advance(1.5);
    EXPECT_EQ(trace, (std::vector<std::string>{"1s", "1s-b"}));
    advance(0.5);
    EXPECT_EQ(trace.size(), 3u);
}

TEST_F(RunLoopTest, AdvanceRunsChainedDelaysAtTheirOwnTimes) {
    std::vector<double> firedAt;
    DispatchQueue::main().asyncAfter(1.0, [&] {
        firedAt.push_back(clock().monotonic());
        DispatchQueue::main().asyncAfter(1.0, [&] { firedAt.push_back(clock().monotonic()); });
    });
    advance(10);
    ASSERT_EQ(firedAt.size(), 2u);
    EXPECT_DOUBLE_EQ(firedAt[0], 1.0);
    EXPECT_DOUBLE_EQ(firedAt[1], 2.0);
    EXPECT_DOUBLE_EQ(clock().monotonic(), 10.0);
}

TEST_F(RunLoopTest, WorkPostedFromAnotherThreadRunsOnMain) {
    SerialQueue background("test.background");
    std::atomic<bool> ranOnMain{false};
    background.async([&] {
        DispatchQueue::main().async([&] { ranOnMain = isMainThread(); });
    });
    EXPECT_TRUE(runUntil([&] { return ranOnMain.load(); }));
}

TEST_F(RunLoopTest, RunUntilGivesUpAfterItsRealTimeLimit) {
    EXPECT_FALSE(loop().runUntil([] { return false; }, 0.05));
}

TEST_F(RunLoopTest, SerialQueueRunsInOrderOnItsOwnThreadAndDrainsOnDestruction) {
    std::vector<int> trace;
    std::atomic<bool> wasCurrent{true};
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> otherThread{false};
    {
        SerialQueue queue("test.serial");
        for (int i = 0; i < 100; ++i)
            queue.async([&, i] {
                trace.push_back(i);
                wasCurrent = wasCurrent && queue.isCurrent();
                otherThread = std::this_thread::get_id() != mainThread;
            });
        EXPECT_FALSE(queue.isCurrent());
    }
    ASSERT_EQ(trace.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(trace[i], i);
    EXPECT_TRUE(wasCurrent);
    EXPECT_TRUE(otherThread);
}

TEST_F(RunLoopTest, RepeatingTimerFiresUntilInvalidated) {
    int fired = 0;
    auto timer = Timer::scheduledTimer(1.0, true, [&](Timer& t) {
        if (++fired == 3) t.invalidate();
    });
    advance(10);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, OneShotTimerIsKeptByTheLoopAndCanBeCancelled) {
    int fired = 0;
    Timer::scheduledTimer(60, false, [&](Timer&) { ++fired; });  // nobody keeps the handle
    auto cancelled = Timer::scheduledTimer(60, false, [&](Timer&) { fired += 100; });
    advance(59.9);
    EXPECT_EQ(fired, 0);
    cancelled->invalidate();
    advance(0.2);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(loop().delayedCount(), 0u);
}

TEST_F(RunLoopTest, BeforeWaitingRunsAtTheEndOfEachBurstOfRun) {
    std::vector<std::string> trace;
    auto& l = loop();
    l.post([&] { trace.push_back("a"); });
    l.post([&] { trace.push_back("b"); });
    int bursts = 0;
    l.setBeforeWaitingHandler([&] {
        trace.push_back("idle");
        if (++bursts == 1) l.post([&] { trace.push_back("c"); });  // runs before any wait
        else l.stop();
    });
    l.run();
    l.setBeforeWaitingHandler(nullptr);
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b", "idle", "c", "idle"}));
}

// After a burst the loop looks for more work briefly before it sleeps: work posted from
// another thread at once (inside that look) and long after it (the loop asleep) both run, in
// order, and stop() ends the loop either way.
TEST_F(RunLoopTest, RunTakesWorkPostedJustAfterABurstAndAfterItHasSlept) {
    auto& l = loop();
    std::vector<std::string> trace;
    std::atomic<int> bursts{0};
    l.setBeforeWaitingHandler([&] { ++bursts; });
    SerialQueue other("test.poster");
    l.post([&] {
        trace.push_back("first");
        other.async([&] {
            l.post([&] { trace.push_back("at once"); });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well past any spin
            l.post([&] {
                trace.push_back("later");
                l.stop();
            });
        });
    });
    l.run();
    l.setBeforeWaitingHandler(nullptr);
    EXPECT_EQ(trace, (std::vector<std::string>{"first", "at once", "later"}));
    EXPECT_GE(bursts.load(), 2);
}

// On the system clock, delayed work added from another thread while the loop sleeps runs at
// its due time: when the loop slept with nothing due, and when it slept until later work.
TEST_F(RunLoopTest, DelayedWorkFromAnotherThreadWakesASleepingLoopOnTheSystemClock) {
    struct Case {
        const char* name;
        double alreadyDelayed;  // seconds; 0: nothing delayed while the loop sleeps
    };
    for (const Case& c : {Case{"nothing due", 0}, Case{"later work due", 600}}) {
        SCOPED_TRACE(c.name);
        auto& l = loop();
        auto manual = l.clock();
        l.setClock(std::make_shared<SystemClock>());
        std::uint64_t later = c.alreadyDelayed > 0 ? l.postAfter(c.alreadyDelayed, [] {}) : 0;
        bool ranDelayed = false;
        SerialQueue other("test.poster");
        l.post([&] {
            // Posted once the loop has had time to go to sleep.
            other.asyncAfter(0.05, [&] {
                l.postAfter(0.01, [&] {
                    ranDelayed = true;
                    l.stop();
                });
            });
        });
        EXPECT_TRUE(runWatched(l)) << "the loop slept through the delayed work";
        EXPECT_TRUE(ranDelayed);
        if (later) l.cancel(later);
        l.setClock(manual);
    }
}

// On the system clock, a descriptor written from another thread wakes the loop asleep in run()
// (nothing else would: no post, no delayed work), also while later delayed work is due; a
// removed descriptor is no longer heard, and runUntilIdle() hears a ready one without waiting.
TEST_F(RunLoopTest, ReadableDescriptorWakesTheSleepingLoopAndIsNotHeardOnceRemoved) {
    auto& l = loop();
    auto manual = l.clock();
    l.setClock(std::make_shared<SystemClock>());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<std::string> trace;
    const std::uint64_t later = l.postAfter(600, [&] { trace.push_back("later"); });
    std::uint64_t id = l.addDescriptor(fds[0], POLLIN, [&](short revents) {
        char byte;
        if ((revents & POLLIN) && read(fds[0], &byte, 1) == 1) trace.push_back(std::string(1, byte));
        if (trace.size() == 1) l.stop();
    });
    // Written once the loop has had time to go to sleep.
    SerialQueue other("test.writer");
    other.asyncAfter(0.05, [&] { [[maybe_unused]] auto n = write(fds[1], "a", 1); });
    EXPECT_TRUE(runWatched(l)) << "the loop slept through the readable descriptor";
    EXPECT_EQ(trace, (std::vector<std::string>{"a"}));

    ASSERT_EQ(write(fds[1], "b", 1), 1);
    l.runUntilIdle();
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b"}));

    l.removeDescriptor(id);
    ASSERT_EQ(write(fds[1], "c", 1), 1);
    l.runUntilIdle();
    EXPECT_EQ(l.runDescriptors(0.01), 0u);
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b"}));
    l.cancel(later);
    l.setClock(manual);
    close(fds[0]);
    close(fds[1]);
}

// Work posted inside a PostBatch (batches nest) leaves waking the sleeping loop to the end of
// the outermost batch: then all of it runs, in order, and none of it is left asleep.
TEST_F(RunLoopTest, PostsInsideABatchAllRunOnceItEnds) {
    auto& l = loop();
    std::vector<std::string> trace;
    SerialQueue other("test.batch");
    // Posted once the loop has had time to go to sleep.
    other.asyncAfter(0.05, [&] {
        RunLoop::PostBatch outer;
        l.post([&] { trace.push_back("a"); });
        {
            RunLoop::PostBatch inner;
            l.post([&] { trace.push_back("b"); });
        }
        l.post([&] {
            trace.push_back("c");
            l.stop();
        });
    });
    EXPECT_TRUE(runWatched(l)) << "the end of the batch did not wake the loop";
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b", "c"}));
}
