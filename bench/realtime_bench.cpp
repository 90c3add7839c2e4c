// The realtime database over loopback, two devices on one service:
// - latency: one write on A until its child-added event runs at B, through norvanta-realtime
//   running as its own process (as run.sh runs it), one at a time, in turn with the anchor, one
//   plain HTTP PUT round trip on loopback (a reused libcurl handle against a cpp-httplib server
//   that answers at once); the order is swapped every pair. Median and 99th percentile of both
//   in microseconds, the median of the pair-by-pair ratios with the lowest and highest pair, the
//   CPU ratio and the load. The same write through the in-process transport is shown apart;
// - burst and memory below run the service in this process (its heap is measured);
// - burst: 10,000 messages written by A at once, all arriving at B in order (the benchmark
//   fails otherwise); messages per second;
// - memory: what the service (its server and tree) holds for 10,000 messages, as heap in use
//   once the clients are gone, against the heap before the service was made; and the bytes of
//   the tree as JSON for scale;
// - stream parsing: 8 MB of event lines ended by CR against the same lines ended by LF, in
//   pieces of 16 and 64 KB, in turn; the ratio stays near 1 when reading is linear whatever the
//   line endings.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "BenchMain.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "service/DatabaseService.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/ServerSentEventParser.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "support/Harness.hpp"
#include "BenchProcess.hpp"
#include "InterleavedSides.hpp"
#include "RealtimeServiceProcess.hpp"

namespace {

using nlohmann::json;
using namespace platform::database;
using namespace service;
using platform::runtime::RunLoop;
using Clock = std::chrono::steady_clock;

struct Setup : benchsupport::BenchProcess {};
Setup& setup() {
    static Setup value;
    return value;
}

double micros(Clock::time_point from) { return std::chrono::duration<double, std::micro>(Clock::now() - from).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
double percentile99(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

// Two devices on one server: over the service on loopback, or in process.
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
    // Every request answered and every stream holding its first value.
    bool settled() {
        return RunLoop::main().runUntil([&] { return DatabaseTestHooks::networkIdle(*a) && DatabaseTestHooks::networkIdle(*b); },
                                        30);
    }
    void closeClients() {
        a.reset();
        b.reset();
        RunLoop::main().runUntilIdle();
    }
    ~Devices() { closeClients(); }
};

// The anchor: a server that answers every PUT at once, and one reused curl handle.
class PlainRoundTrip {
public:
    PlainRoundTrip() {
        http_.set_tcp_nodelay(true);  // as the service
        http_.Put("/anchor.json", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, "application/json; charset=utf-8");
        });
        const int port = http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        link_ = "http://127.0.0.1:" + std::to_string(port) + "/anchor.json";
        headers_ = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
        easy_ = curl_easy_init();
        curl_easy_setopt(easy_, CURLOPT_URL, link_.c_str());
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.c_str());
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    }
    ~PlainRoundTrip() {
        curl_easy_cleanup(easy_);
        curl_slist_free_all(headers_);
        http_.stop();
        thread_.join();
    }
    bool once() {
        long status = 0;
        return curl_easy_perform(easy_) == CURLE_OK && curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
               status == 200;
    }

private:
    httplib::Server http_;
    std::thread thread_;
    std::string link_;
    const std::string body_ = R"({"message":"hi","senderId":"1"})";
    curl_slist* headers_ = nullptr;
    CURL* easy_ = nullptr;
};

// One message written at A, and the real time until B's child-added observer has run; negative
// when it never came.
struct WriteToEvent {
    Devices& devices;
    std::size_t arrived = 0;
    platform::database::DatabaseHandle handle;
    explicit WriteToEvent(Devices& d) : devices(d) {
        handle = devices.b->reference("Chat/1_2/Messages").observe(DataEventType::childAdded, [this](const DataSnapshot&) { ++arrived; });
    }
    double once() {
        const std::size_t before = arrived;
        const auto start = Clock::now();
        devices.a->reference("Chat/1_2/Messages").childByAutoId().setValue(json{{"message", "hi"}, {"senderId", "1"}});
        if (!RunLoop::main().runUntil([&] { return arrived > before; }, 30)) return -1;
        return micros(start);
    }
};

// Two devices on norvanta-realtime started as run.sh starts it (a child process), each with
// its own client: its own connections, threads and streams, as two norvanta processes have.
struct ServiceDevices {
    benchsupport::RealtimeServiceProcess service;
    std::shared_ptr<Database> a, b;
    ServiceDevices() {
        DatabaseOptions options;
        options.link = service.link();
        options.auth = service.secret();
        a = Database::connect(options);
        b = Database::connect(options);
    }
    bool settled() {
        return RunLoop::main().runUntil([&] { return DatabaseTestHooks::networkIdle(*a) && DatabaseTestHooks::networkIdle(*b); },
                                        30);
    }
    ~ServiceDevices() {
        a.reset();
        b.reset();
        RunLoop::main().runUntilIdle();
    }
};

// A message written at A until B's child-added observer has run, against one plain HTTP PUT
// round trip, in turn (the order swapped every pair). Per side the median and 99th percentile
// of its turns in microseconds; the ratio is the median of the pair-by-pair ratios (with the
// lowest and highest pair and the 10th and 90th percentile of the pairs), the CPU ratio counts
// the service's CPU time on our side.
void BM_WriteToEventVsRoundTrip_Service(benchmark::State& state) {
    setup();
    ServiceDevices devices;
    std::size_t arrived = 0;
    auto handle = devices.b->reference("Chat/1_2/Messages").observe(DataEventType::childAdded, [&](const DataSnapshot&) { ++arrived; });
    PlainRoundTrip plain;
    if (!devices.settled()) return state.SkipWithError("the stream did not open");
    auto messages = devices.a->reference("Chat/1_2/Messages");
    benchsupport::Side ours(
        [&] {
            const std::size_t before = arrived;
            messages.childByAutoId().setValue(json{{"message", "hi"}, {"senderId", "1"}});
            return RunLoop::main().runUntil([&] { return arrived > before; }, 30);
        },
        [&] { return benchsupport::processCpuSeconds() + devices.service.cpuSeconds(); });
    benchsupport::Side anchor([&] { return plain.once(); }, benchsupport::processCpuSeconds);
    if (!benchsupport::interleave(state, ours, anchor)) return;
    benchsupport::report(state, ours, anchor, 1e6, "us");
    state.counters["ours_p99_us"] = percentile99(ours.wall) * 1e6;
    state.counters["anchor_p99_us"] = percentile99(anchor.wall) * 1e6;
    // The middle of the pairs' ratios, less moved by a pair that met a busy moment.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.wall.size(); ++i) ratios.push_back(ours.wall[i] / anchor.wall[i]);
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_p10"] = ratios[ratios.size() / 10];
    state.counters["ratio_p90"] = ratios[ratios.size() * 9 / 10];
    state.counters["load"] = benchsupport::oneMinuteLoad();
}
BENCHMARK(BM_WriteToEventVsRoundTrip_Service)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WriteToEventLatency_Embedded(benchmark::State& state) {
    setup();
    Devices devices(false);
    WriteToEvent write(devices);
    RunLoop::main().runUntilIdle();
    std::vector<double> ours;
    for (auto _ : state) {
        const double us = write.once();
        if (us < 0) return state.SkipWithError("the event did not arrive");
        ours.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    state.counters["median_us"] = median(ours);
    state.counters["p99_us"] = percentile99(ours);
}
BENCHMARK(BM_WriteToEventLatency_Embedded)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BurstOf10000ArrivesInOrder_Network(benchmark::State& state) {
    setup();
    constexpr int kMessages = 10000;
    for (auto _ : state) {
        RunLoop::main().runUntilIdle();
        const double heapBefore = benchsupport::heapInUse();
        double treeBytes = 0, serviceBytes = 0;
        {
            Devices devices(true);
            std::vector<int> order;
            order.reserve(kMessages);
            auto handle = devices.b->reference("Chat/1_2/Messages").observe(
                DataEventType::childAdded, [&](const DataSnapshot& s) { order.push_back(s.value()["n"].get<int>()); });
            if (!devices.settled()) return state.SkipWithError("the stream did not open");
            const auto start = Clock::now();
            for (int i = 0; i < kMessages; ++i)
                devices.a->reference("Chat/1_2/Messages").childByAutoId().setValue(
                    json{{"n", i}, {"message", "Walk at six at the park?"}, {"senderId", "1"}, {"receiverId", "2"},
                         {"timestamp", {{".sv", "timestamp"}}}, {"type", "text"}});
            const bool all = RunLoop::main().runUntil([&] { return order.size() >= kMessages; }, 600);
            state.SetIterationTime(micros(start) / 1e6);
            bool inOrder = all && order.size() == kMessages;
            for (int i = 0; inOrder && i < kMessages; ++i) inOrder = order[static_cast<std::size_t>(i)] == i;
            if (!inOrder) return state.SkipWithError("the burst did not arrive whole, once and in order");

            // What stays with the service once both devices have gone.
            handle.reset();
            devices.closeClients();
            serviceBytes = benchsupport::heapInUse() - heapBefore;
            treeBytes = static_cast<double>(DatabaseTestHooks::dump(*devices.server).dump().size());
        }
        state.counters["service_heap_MB"] = serviceBytes / (1 << 20);
        state.counters["service_bytes_per_message"] = serviceBytes / kMessages;
        state.counters["tree_json_MB"] = treeBytes / (1 << 20);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_BurstOf10000ArrivesInOrder_Network)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Events of 20 data lines of 60 bytes, 8 MB in all, with every line ended by `eol`.
std::string eventLines(char eol) {
    std::string text;
    while (text.size() < (8u << 20)) {
        for (int i = 0; i < 20; ++i) text += "data: " + std::string(54, 'x') + eol;
        text += eol;
    }
    return text;
}

void BM_ParseCrVsLfLines(benchmark::State& state) {
    const auto pieceSize = static_cast<std::size_t>(state.range(0));
    const std::string cr = eventLines('\r'), lf = eventLines('\n');
    auto parse = [pieceSize](const std::string& text) {
        platform::foundation::ServerSentEventParser parser;
        std::size_t events = 0;
        const platform::foundation::ServerSentEventParser::Handler count = [&](platform::foundation::ServerSentEvent) { ++events; };
        const std::string_view all(text);
        for (std::size_t at = 0; at < all.size(); at += pieceSize) parser.feed(all.substr(at, pieceSize), count);
        return events == text.size() / (20 * 61 + 1);
    };
    benchsupport::Side ours([&] { return parse(cr); }, benchsupport::threadCpuSeconds);
    benchsupport::Side anchor([&] { return parse(lf); }, benchsupport::threadCpuSeconds);
    if (!benchsupport::interleave(state, ours, anchor)) return;
    benchsupport::report(state, ours, anchor, 1e3, "ms");
}
BENCHMARK(BM_ParseCrVsLfLines)->Arg(16 << 10)->Arg(64 << 10)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

NORVANTA_BENCHMARK_MAIN();
