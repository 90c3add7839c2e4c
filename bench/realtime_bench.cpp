// The realtime database over loopback, two devices on one service (in this process; the
// clients reach it over HTTP and event streams as separate processes would):
// - latency: one write on A until its child-added event runs at B, one at a time; median and
//   99th percentile in microseconds;
// - burst: 10,000 messages written by A at once, all arriving at B in order; items/s;
// - memory: the service's tree for 10,000 messages, as the process's resident size grows and as
//   the bytes of the stored file.
// The in-process transport runs the same latency case as the anchor.
#include <benchmark/benchmark.h>

#include <fstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/database/Database.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "platform/database/DatabaseService.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "support/Harness.hpp"

namespace {

using nlohmann::json;
using namespace platform::database;
using platform::runtime::RunLoop;

struct Setup {
    testsupport::TempFolder folder;
    Setup() {
        platform::runtime::setConsoleEcho(false);
        platform::foundation::DataFolder::set(folder.path());
        RunLoop::main().bindToCurrentThread();
    }
};
Setup& setup() {
    static Setup value;
    return value;
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

struct Devices {
    std::shared_ptr<DatabaseServer> server = DatabaseServer::create("bench");
    std::unique_ptr<DatabaseService> service;
    std::shared_ptr<Database> a, b;
    explicit Devices(bool network) {
        if (!network) {
            a = server->connect();
            b = server->connect();
            return;
        }
        service = std::make_unique<DatabaseService>(server);
        service->start();
        DatabaseOptions options;
        options.link = service->link();
        a = Database::connect(options);
        b = Database::connect(options);
    }
    ~Devices() {
        a.reset();
        b.reset();
        RunLoop::main().runUntilIdle();
    }
};

void latency(benchmark::State& state, bool network) {
    setup();
    Devices devices(network);
    std::size_t arrived = 0;
    auto handle = devices.b->reference("Chat/1_2/Messages").observe(DataEventType::childAdded,
                                                                       [&](const DataSnapshot&) { ++arrived; });
    RunLoop::main().runUntil([&] { return false; }, 0.2);  // the stream is open
    std::vector<double> micros;
    for (auto _ : state) {
        std::size_t before = arrived;
        auto start = std::chrono::steady_clock::now();
        devices.a->reference("Chat/1_2/Messages").childByAutoId().setValue(json{{"message", "hi"}, {"senderId", "1"}});
        RunLoop::main().runUntil([&] { return arrived > before; }, 30);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
void BM_WriteToEventLatency_Network(benchmark::State& state) { latency(state, true); }
void BM_WriteToEventLatency_Embedded(benchmark::State& state) { latency(state, false); }
BENCHMARK(BM_WriteToEventLatency_Embedded)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteToEventLatency_Network)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_BurstOf10000ArrivesInOrder_Network(benchmark::State& state) {
    setup();
    constexpr int kMessages = 10000;
    for (auto _ : state) {
        Devices devices(true);
        std::vector<int> order;
        order.reserve(kMessages);
        auto handle = devices.b->reference("Chat/1_2/Messages").observe(
            DataEventType::childAdded, [&](const DataSnapshot& s) { order.push_back(s.value()["n"].get<int>()); });
        RunLoop::main().runUntil([&] { return false; }, 0.2);
        long before = residentKiB();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kMessages; ++i)
            devices.a->reference("Chat/1_2/Messages").childByAutoId().setValue(
                json{{"n", i}, {"message", "Walk at six at the park?"}, {"senderId", "1"}, {"receiverId", "2"},
                     {"timestamp", {{".sv", "timestamp"}}}, {"type", "text"}});
        bool all = RunLoop::main().runUntil([&] { return order.size() == kMessages; }, 300);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bool inOrder = all;
        for (int i = 0; inOrder && i < kMessages; ++i) inOrder = order[static_cast<std::size_t>(i)] == i;
        if (!inOrder) state.SkipWithError("the burst did not arrive whole and in order");
        state.SetIterationTime(seconds);
        state.counters["resident_growth_KiB"] = static_cast<double>(residentKiB() - before);
        auto tree = DatabaseTestHooks::dump(*devices.server);
        state.counters["tree_bytes"] = static_cast<double>(tree.dump().size());
        state.SetItemsProcessed(state.items_processed() + kMessages);
    }
}
BENCHMARK(BM_BurstOf10000ArrivesInOrder_Network)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
