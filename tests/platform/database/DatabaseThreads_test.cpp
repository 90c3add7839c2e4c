// Calls from several threads at once; the ThreadSanitizer build runs these too.
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using namespace platform::database;

namespace {

class DatabaseThreadsTest : public testsupport::Harness {};

TEST_F(DatabaseThreadsTest, WritesFromManyThreadsAllReachTheMainQueueObserverOnce) {
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::string> keys;
    // Starting at -1 lets each thread's first write, i = 0, pass the "one more than the last"
    // check.
    std::vector<int> lastSeen(kThreads, -1);
    bool inOrder = true, allOnMain = true;
    auto messages = Database::database().reference("Chat/1_2/Messages");
    auto handle = messages.observe(DataEventType::childAdded, [&](const DataSnapshot& s) {
        allOnMain = allOnMain && platform::runtime::isMainThread();
        keys.push_back(s.key());
        int t = s.value()["t"].get<int>(), i = s.value()["i"].get<int>();
        // Counts each thread by itself, since writes of different threads may interleave. With t =
        // 2 last seen at 4, i = 5 passes, while a repeated 4 or a skip to 6 turns inOrder false
        // for good.
        inOrder = inOrder && i == lastSeen[static_cast<std::size_t>(t)] + 1;
        lastSeen[static_cast<std::size_t>(t)] = i;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Half the threads are other devices.
            std::shared_ptr<Database> device = (t % 2) ? DatabaseTestHooks::connectAnotherDevice() : nullptr;
            // Odd threads write through a client of their own, which the shared_ptr keeps alive
            // until the lambda ends. Even threads share the process database with each other and
            // with the observer.
            Database& client = device ? *device : Database::database();
            for (int i = 0; i < kEach; ++i) {
                client.reference("Chat/1_2/Messages").childByAutoId().setValue(json{{"t", t}, {"i", i}});
                client.reference("Users").child(std::to_string(t)).child("status").setValue(i % 2 ? "Online" : "Offline");
                client.reference("Users").child(std::to_string(t)).observeSingleEvent(DataEventType::value,
                                                                                      [](const DataSnapshot&) {});
            }
        });
    }
    runUntil([&] { return keys.size() == kThreads * kEach; }, 30);
    for (auto& thread : threads) thread.join();
    // The wait ends at exactly 800 keys, so a duplicate could still be queued. Draining once more
    // after the joins lets it show up in the size check.
    runUntilIdle();
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_TRUE(inOrder) << "each thread's writes arrive in the order it made them";
    messages.removeObserver(handle);
}

TEST_F(DatabaseThreadsTest, ObserversAddedAndRemovedWhileAnotherThreadWrites) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        auto device = DatabaseTestHooks::connectAnotherDevice();
        int i = 0;
        while (!stop.load()) device->reference("Users/7/status").setValue(++i);
    });
    int events = 0;
    for (int round = 0; round < 200; ++round) {
        auto ref = Database::database().reference("Users/7/status");
        // Each round observes afresh and is told the current value, which gives at least one event
        // per round. The writer adds an unpredictable number on top, so the total is only checked
        // from below.
        auto handle = ref.observe(DataEventType::value, [&](const DataSnapshot&) { ++events; });
        runUntilIdle();
        ref.removeObserver(handle);
    }
    // Must come before the join, because the writer loops until it sees the flag.
    stop = true;
    writer.join();
    runUntilIdle();
    EXPECT_GE(events, 200);
    EXPECT_EQ(DatabaseTestHooks::observerCount(), 0u);
}

}  // namespace
