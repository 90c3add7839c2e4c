// The chat on the in-process realtime database, as the chat screen drives it:
// - opening a chat that already holds N messages: a new ChatDataManager receives every
//   message as a child-added event on the main queue and tells its screen once per message;
// - sending messages one by one into an open chat of growing size: each send stores the
//   record, the listener appends it, both recent-chat entries are rewritten after their reads
//   and the partner's push settings are read (the push goes out), one full turn per message.
// Items are messages, so "items_per_second" and the per-message counters compare across sizes.
#include <benchmark/benchmark.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "BenchMain.hpp"
#include "app/realtime/ChatDataManager.hpp"
#include "platform/database/Database.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "support/Harness.hpp"

namespace {

using nlohmann::json;
using norvanta::ChatDataManager;
using norvanta::ChatDataManagerDelegate;
using platform::database::Database;
using platform::runtime::RunLoop;

struct Screen : ChatDataManagerDelegate {
    std::size_t calls = 0;
    void messageReceived() override { ++calls; }
    void reloadMessages() override {}
};

// A process-wide setup: a temporary data folder, the log kept off the terminal, and a fresh
// pair of user ids for every chat so benchmarks do not share one.
struct Setup {
    testsupport::TempFolder folder;
    int nextUser = 1000;
    Setup() {
        platform::runtime::setConsoleEcho(false);  // the data managers log every send
        platform::foundation::DataFolder::set(folder.path());
        RunLoop::main().bindToCurrentThread();
    }
    std::pair<std::string, std::string> newPair() {
        int a = nextUser++, b = nextUser++;
        auto root = Database::database().reference();
        root.child("Notifications").child(std::to_string(b)).setValue(
            json{{"noti_status", "online"}, {"tone", "on"}, {"vibrate", "on"}, {"message", "on"}});
        root.child("Users").child(std::to_string(b)).setValue(json{{"id", std::to_string(b)}, {"device_token", "p"}});
        return {std::to_string(a), std::to_string(b)};
    }
};

Setup& setup() {
    static Setup value;
    return value;
}

// Removes a benchmark's chat and recent-chat entries, so every run meets a tree of one size.
void clear(const std::string& a, const std::string& b) {
    auto root = Database::database().reference();
    root.child("Norvanta_Chat").child(a + "_" + b).removeValue();
    root.child("RecentChatUserList").child(a).removeValue();
    root.child("RecentChatUserList").child(b).removeValue();
    RunLoop::main().runUntilIdle();
}

void fill(const std::string& a, const std::string& b, std::int64_t count) {
    auto messages = Database::database().reference("Norvanta_Chat").child(a + "_" + b).child("Messages");
    for (std::int64_t i = 0; i < count; ++i)
        messages.childByAutoId().setValue(json{{"user_id", a}, {"receiverId", b}, {"message", "message " + std::to_string(i)},
                                               {"message_type", "text"}, {"image_pos", 0}, {"timestamp", 1.7e12},
                                               {"file_url", ""}, {"isSent", false}});
    RunLoop::main().runUntilIdle();
}

void BM_OpenChat(benchmark::State& state) {
    auto [a, b] = setup().newPair();
    fill(a, b, state.range(0));
    for (auto _ : state) {
        auto manager = ChatDataManager::create(a, b, "30", "1", "0");
        auto screen = std::make_shared<Screen>();
        manager->delegate = screen;
        RunLoop::main().runUntilIdle();
        if (manager->messages.size() != static_cast<std::size_t>(state.range(0)) ||
            screen->calls != manager->messages.size())
            state.SkipWithError("not every message arrived");
        benchmark::DoNotOptimize(manager->messages.data());
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    clear(a, b);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenChat)->Arg(100)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

// Sends 1,000 messages one by one into an open chat that already holds range(0) messages.
void BM_SendIntoChatOfSize(benchmark::State& state) {
    constexpr int kSends = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        auto [a, b] = setup().newPair();
        fill(a, b, state.range(0));
        auto manager = ChatDataManager::create(a, b, "30", "1", "0");
        RunLoop::main().runUntilIdle();
        state.ResumeTiming();
        for (int i = 0; i < kSends; ++i) {
            manager->sendMessage("hello " + std::to_string(i));
            RunLoop::main().runUntilIdle();
        }
        if (manager->messages.size() != static_cast<std::size_t>(state.range(0) + kSends))
            state.SkipWithError("not every message arrived");
        state.PauseTiming();
        manager.reset();
        clear(a, b);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSends);
}
BENCHMARK(BM_SendIntoChatOfSize)->Arg(0)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

// 10,000 messages sent one by one into a new chat; the counters give the mean cost per
// message of the first and the last thousand.
void BM_Send10000OneByOne(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kMessages = 10000, kWindow = 1000;
    double first = 0, last = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto [a, b] = setup().newPair();
        auto manager = ChatDataManager::create(a, b, "30", "1", "0");
        RunLoop::main().runUntilIdle();
        state.ResumeTiming();
        auto windowStart = Clock::now();
        for (int i = 0; i < kMessages; ++i) {
            manager->sendMessage("hello " + std::to_string(i));
            RunLoop::main().runUntilIdle();
            if (i + 1 == kWindow || i + 1 == kMessages) {
                double us = std::chrono::duration<double, std::micro>(Clock::now() - windowStart).count() / kWindow;
                (i + 1 == kWindow ? first : last) += us;
            }
            if (i + 1 == kMessages - kWindow) windowStart = Clock::now();
        }
        if (manager->messages.size() != static_cast<std::size_t>(kMessages)) state.SkipWithError("not every message arrived");
        state.PauseTiming();
        manager.reset();
        clear(a, b);
        state.ResumeTiming();
    }
    state.counters["first_1000_us_per_msg"] = first / static_cast<double>(state.iterations());
    state.counters["last_1000_us_per_msg"] = last / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_Send10000OneByOne)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

NORVANTA_BENCHMARK_MAIN();
