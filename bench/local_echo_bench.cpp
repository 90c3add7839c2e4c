// The realtime client's echo of its own writes while the service is down (the writes are held):
// - echo: one message written into a conversation the client observes, until its child-added
//   event has run, in a conversation of 1,000 messages (the anchor) and of 100,000, in turn,
//   write by write; the median of each in microseconds and their ratio. The echo changes one
//   child, so the ratio stays near 1 when its cost does not grow with the conversation;
// - held write: what the client holds for one write of about 9 MB of text, observed nowhere
//   (0), at the place written (1), and there and at the place below it (2), as heap in use
//   after the write against before, divided by the write's text: the multiple of its text
//   that a held write costs, which should not grow with what observes it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "BenchMain.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "service/DatabaseService.hpp"
#include "support/Harness.hpp"
#include "BenchProcess.hpp"

namespace {

using nlohmann::json;
using namespace platform::database;
using platform::runtime::RunLoop;
using Clock = std::chrono::steady_clock;

struct Setup : benchsupport::BenchProcess {};
Setup& setup() {
    static Setup value;
    return value;
}

json message(int i) {
    return {{"message", "Walk at six at the park? " + std::to_string(i)}, {"senderId", "1"}, {"receiverId", "2"},
            {"timestamp", 1700000000000 + i}, {"type", "text"}};
}

// A client observing a conversation of `count` messages, whose service has gone since: its
// writes are held and echoed.
struct HeldConversation {
    std::shared_ptr<Database> client;
    DatabaseHandle handle;
    std::size_t added = 0;
    explicit HeldConversation(int count) {
        auto server = DatabaseServer::create();
        {
            json messages = json::object();
            for (int i = 0; i < count; ++i) messages["m" + std::to_string(100000000 + i)] = message(i);
            server->connect()->reference("Chat/1_2/Messages").setValue(messages);
            RunLoop::main().runUntilIdle();
        }
        service::DatabaseService service(server);
        service.start();
        DatabaseOptions options;
        options.link = service.link();
        client = Database::connect(options);
        handle = client->reference("Chat/1_2/Messages").observe(DataEventType::childAdded, [this](const DataSnapshot&) { ++added; });
        RunLoop::main().runUntil([&] { return added == static_cast<std::size_t>(count); }, 120);
    }
    // One message written and its echo told; in microseconds.
    double echo(int i) {
        const std::size_t before = added;
        const auto start = Clock::now();
        client->reference("Chat/1_2/Messages/n" + std::to_string(100000000 + i)).setValue(message(i));
        RunLoop::main().runUntil([&] { return added > before; }, 30);
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    ~HeldConversation() {
        handle.reset();
        client.reset();
        RunLoop::main().runUntilIdle();
    }
};

double heapInUse() {
    auto info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

double oneMinuteLoad() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_EchoOfAMessage_100000VsAnchor1000(benchmark::State& state) {
    setup();
    constexpr int kWrites = 100;
    for (auto _ : state) {
        HeldConversation small(1000), large(100000);
        if (small.added != 1000 || large.added != 100000) return state.SkipWithError("the conversation did not arrive");
        std::vector<double> smallTimes, largeTimes;
        for (int i = 0; i < kWrites; ++i) {
            if (i % 2) {
                smallTimes.push_back(small.echo(i));
                largeTimes.push_back(large.echo(i));
            } else {
                largeTimes.push_back(large.echo(i));
                smallTimes.push_back(small.echo(i));
            }
        }
        state.SetIterationTime(median(largeTimes) / 1e6);
        state.counters["at_1000_us"] = median(smallTimes);
        state.counters["at_100000_us"] = median(largeTimes);
        state.counters["ratio"] = median(largeTimes) / median(smallTimes);
        state.counters["load"] = oneMinuteLoad();
    }
}
BENCHMARK(BM_EchoOfAMessage_100000VsAnchor1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HeldWriteMemoryPerTextByte(benchmark::State& state) {
    setup();
    for (auto _ : state) {
        // Nobody listens there: the write is held.
        int port = 0;
        {
            service::DatabaseService probe(DatabaseServer::create());
            probe.start();
            port = probe.port();
        }
        DatabaseOptions options;
        options.link = "http://127.0.0.1:" + std::to_string(port) + "/";
        auto client = Database::connect(options);
        int told = 0;
        const int observers = static_cast<int>(state.range(0));
        DatabaseHandle big, items;
        if (observers > 0) big = client->reference("Big").observe(DataEventType::value, [&](const DataSnapshot&) { ++told; });
        if (observers > 1) items = client->reference("Big/items").observe(DataEventType::value, [&](const DataSnapshot&) { ++told; });
        RunLoop::main().runUntilIdle();
        const double heapBefore = heapInUse();
        double textBytes = 0;
        {
            json value = json::object();
            auto& list = value["items"];
            for (int i = 0; textBytes < 8.9e6; ++i) {
                list["k" + std::to_string(100000 + i)] = message(i);
                textBytes += 16 + message(i).dump().size();
            }
            textBytes = static_cast<double>(value.dump().size());
            client->reference("Big").setValue(value);
        }
        RunLoop::main().runUntil([&] { return told >= observers; }, 60);
        RunLoop::main().runUntilIdle();
        const double held = heapInUse() - heapBefore;
        state.SetIterationTime(1);
        state.counters["text_MB"] = textBytes / (1 << 20);
        state.counters["held_MB"] = held / (1 << 20);
        state.counters["held_per_text_byte"] = held / textBytes;
        big.reset();
        items.reset();
        client.reset();
        RunLoop::main().runUntilIdle();
    }
}
BENCHMARK(BM_HeldWriteMemoryPerTextByte)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

NORVANTA_BENCHMARK_MAIN();
