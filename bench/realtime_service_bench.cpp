// The realtime service (the server norvanta-realtime runs, in this process) answering a new
// client while a crowd holds it: a new connection's GET (or PUT) up to its status line, on a
// service holding 1,000 idle event streams (or 300 clients that never finish their request's
// head), in turn with the same request on a service holding nothing. Medians and 99th
// percentiles in microseconds; the ratio is the median of the pair-by-pair ratios.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "BenchMain.hpp"
#include "InterleavedSides.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "service/DatabaseService.hpp"
#include "support/RawConnection.hpp"

namespace {

using namespace platform::database;
using namespace service;
using testsupport::RawConnection;

double percentile99(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

enum class Crowd { streams, slowHeads };

void NewClientBesideACrowd(benchmark::State& state, Crowd crowd, const std::string& method) {
    if (!testsupport::allowOpenFiles(4000)) {
        state.SkipWithError("too few open files allowed");
        return;
    }
    DatabaseServiceOptions options;
    options.http.headerSeconds = 3600;  // the slow heads stay for the whole run
    DatabaseService crowded(DatabaseServer::create(), options), quiet(DatabaseServer::create(), options);
    if (!crowded.start() || !quiet.start()) {
        state.SkipWithError("no service");
        return;
    }
    std::vector<RawConnection> held;
    const int count = crowd == Crowd::streams ? 1000 : 300;
    for (int i = 0; i < count; ++i) {
        RawConnection connection(crowded.port());
        if (crowd == Crowd::streams) {
            connection.send("GET /Idle/" + std::to_string(i) + ".json HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n");
            if (!connection.readUntil("\r\n\r\n")) {
                state.SkipWithError("a stream was not answered");
                return;
            }
        } else {
            connection.send("GET /.json HTTP/1.1\r\nHost: x\r\nX-Slow: 1\r\n");
        }
        held.push_back(std::move(connection));
    }
    const std::string request = method + " /Probe.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                                (method == "PUT" ? std::string("1\r\n\r\n1") : std::string("0\r\n\r\n"));
    auto turn = [&request](int port) { return [port, &request] { return testsupport::statusOf(port, request) == 200; }; };
    benchsupport::Side ours(turn(crowded.port()), benchsupport::processCpuSeconds);
    benchsupport::Side anchor(turn(quiet.port()), benchsupport::processCpuSeconds);
    if (!benchsupport::interleave(state, ours, anchor)) return;
    benchsupport::report(state, ours, anchor, 1e6, "us");
    state.counters["ours_p99_us"] = percentile99(ours.wall) * 1e6;
    state.counters["anchor_p99_us"] = percentile99(anchor.wall) * 1e6;
    state.counters["crowd"] = count;
}

BENCHMARK_CAPTURE(NewClientBesideACrowd, Get_1000IdleStreams, Crowd::streams, std::string("GET"))
    ->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(NewClientBesideACrowd, Put_1000IdleStreams, Crowd::streams, std::string("PUT"))
    ->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(NewClientBesideACrowd, Get_300SlowHeads, Crowd::slowHeads, std::string("GET"))
    ->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

NORVANTA_BENCHMARK_MAIN();
