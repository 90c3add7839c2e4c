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
#include "platform/database/AutoIdGenerator.hpp"
#include "platform/database/Database.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "support/Harness.hpp"
#include "BenchProcess.hpp"
#include "InterleavedSides.hpp"
#include "PlainCurl.hpp"
#include "RealtimeServiceProcess.hpp"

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
struct Setup : benchsupport::BenchProcess {
    int nextUser = 1000;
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

// A conversation of `count` messages between users 1 and 2 on norvanta-realtime (a child
// process, as run.sh starts it), and a client of it as the chat screen's process has one.
struct ServiceChat {
    benchsupport::RealtimeServiceProcess service;
    std::shared_ptr<Database> client;
    std::string messagesLink;
    std::int64_t count;
    explicit ServiceChat(std::int64_t n) : count(n) {
        platform::database::DatabaseOptions options;
        options.link = service.link();
        options.auth = service.secret();
        client = Database::connect(options);
        messagesLink = service.documentLink("Norvanta_Chat/1_2/Messages");
        // Written in parts of 5,000 messages, each one PATCH, before anybody listens.
        platform::database::detail::AutoIdGenerator keys;
        for (std::int64_t from = 0; from < n; from += 5000) {
            json part = json::object();
            for (std::int64_t i = from; i < std::min(n, from + 5000); ++i)
                part[keys.next(1700000000000 + i)] = json{{"user_id", "1"}, {"receiverId", "2"}, {"message", "message " + std::to_string(i)},
                                                      {"message_type", "text"}, {"image_pos", 0}, {"timestamp", 1.7e12 + double(i)},
                                                      {"file_url", ""}, {"isSent", false}};
            if (!plain.send("PATCH", messagesLink, part.dump())) throw std::runtime_error("the conversation could not be written");
        }
    }
    // The chat screen's data manager, opened until every message has reached it.
    std::shared_ptr<ChatDataManager> open() {
        auto manager = ChatDataManager::create("1", "2", "30", "1", "0", *client);
        auto screen = std::make_shared<Screen>();
        manager->delegate = screen;
        const auto n = static_cast<std::size_t>(count);
        if (!RunLoop::main().runUntil([&] { return manager->messages.size() >= n && screen->calls >= n; }, 600)) return nullptr;
        return manager->messages.size() == n ? manager : nullptr;
    }
    // The anchor: the same messages read with one plain GET and parsed.
    bool plainRead(json& out) {
        std::string body;
        if (!plain.send("GET", messagesLink, "", &body)) return false;
        out = json::parse(body);
        return out.size() == static_cast<std::size_t>(count);
    }
    benchsupport::PlainCurl plain;
};

// Opening a chat of range(0) messages through the service (the data manager holding every
// message and its screen told of each) against a plain GET of the same messages and a parse,
// in turn, the order swapped every pair. Closing the chat is not timed.
void BM_OpenChatThroughServiceVsPlainGet(benchmark::State& state) {
    setup();
    ServiceChat chat(state.range(0));
    std::shared_ptr<ChatDataManager> opened;
    json parsed;
    // The service's share of each side's CPU time, apart.
    std::vector<double> oursService, anchorService;
    auto serviceShare = [&](std::vector<double>& into, const std::function<bool()>& work) {
        const double before = chat.service.cpuSeconds();
        const bool ok = work();
        into.push_back(chat.service.cpuSeconds() - before);
        return ok;
    };
    benchsupport::Side ours([&] { return serviceShare(oursService, [&] { return (opened = chat.open()) != nullptr; }); },
                            [&] { return benchsupport::processCpuSeconds() + chat.service.cpuSeconds(); });
    benchsupport::Side anchor([&] { return serviceShare(anchorService, [&] { return chat.plainRead(parsed); }); },
                              [&] { return benchsupport::processCpuSeconds() + chat.service.cpuSeconds(); });
    bool oursFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == oursFirst;
            if (!(oursNow ? ours : anchor).once()) return state.SkipWithError("a side failed");
            opened.reset();
            parsed = json();
            RunLoop::main().runUntilIdle();
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(ours.wall.back());
    }
    benchsupport::report(state, ours, anchor, 1e3, "ms");
    state.counters["ours_service_cpu_ms"] = benchsupport::median(oursService) * 1e3;
    state.counters["anchor_service_cpu_ms"] = benchsupport::median(anchorService) * 1e3;
    state.counters["load"] = benchsupport::oneMinuteLoad();
}
BENCHMARK(BM_OpenChatThroughServiceVsPlainGet)->Arg(1000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenChatThroughServiceVsPlainGet)->Arg(10000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenChatThroughServiceVsPlainGet)->Arg(100000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// What this process holds for a chat of range(0) messages opened through the service: the
// peak of resident memory while it opens, what is resident once it is open and the heap then in
// use (the data manager's messages, the client's copy of the conversation, its streams; the
// heap counts reserved but untouched room too), per message.
// Then, for scale, the same for a plain GET and parse of the messages (the parsed tree). Each is
// measured once, ours first: memory freed before a measurement stays resident in part and would
// hide growth, so run this benchmark in a process of its own, one size at a time.
void BM_ChatMemoryThroughService(benchmark::State& state) {
    setup();
    ServiceChat chat(state.range(0));
    const double n = double(state.range(0));
    auto measure = [&](const std::function<bool()>& work, const std::string& side) {
        const double residentBefore = benchsupport::startMemoryMeasurement();
        const double heapBefore = benchsupport::heapInUse();
        if (!work()) return false;
        RunLoop::main().runUntilIdle();
        state.counters[side + "_peak_bytes_per_message"] = (benchsupport::processStatusBytes("VmHWM") - residentBefore) / n;
        state.counters[side + "_held_bytes_per_message"] = (benchsupport::heapInUse() - heapBefore) / n;
        state.counters[side + "_resident_bytes_per_message"] = (benchsupport::processStatusBytes("VmRSS") - residentBefore) / n;
        return true;
    };
    for (auto _ : state) {
        std::shared_ptr<ChatDataManager> opened;
        if (!measure([&] { return (opened = chat.open()) != nullptr; }, "ours")) return state.SkipWithError("the chat did not open");
        opened.reset();
        RunLoop::main().runUntilIdle();
        json parsed;
        if (!measure([&] { return chat.plainRead(parsed); }, "plain")) return state.SkipWithError("the plain read failed");
    }
    state.counters["load"] = benchsupport::oneMinuteLoad();
}
BENCHMARK(BM_ChatMemoryThroughService)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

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
