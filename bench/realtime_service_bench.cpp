// The realtime service (the server norvanta-realtime runs, in this process) answering a new
// client while a crowd holds it: a new connection's GET (or PUT) up to its status line, on a
// service holding 1,000 idle event streams (or 300 clients that never finish their request's
// head), in turn with the same request on a service holding nothing. Medians and 99th
// percentiles in microseconds; the ratio is the median of the pair-by-pair ratios.
//
// And norvanta-realtime itself (the program, as run.sh starts it) under large values: what it
// holds in memory (its resident size and high-water mark, from /proc) and how long a small
// request of another client waits, against the same request on the same service while nothing
// else happens (the anchor, same run):
// - one 8.6 MB write to a location fifty streams watch without reading;
// - twenty readers of a 20 MB tree and twenty streams of it, none reading;
// - a tree of 58 MB of chat messages (about the most the service takes): its memory, and small
//   writes during a whole-tree read and during the compactions that write the tree to its file.
// And against careless clients and other users of the machine: writers that never read their
// answers (a hundred of 8 MB, thousands of 60 KB, their bodies arriving together), bodies that
// trickle in beside another client's requests, connections without the secret holding
// unfinished heads and idle streams (resident memory with them and once they have closed), the
// owner's requests beside a flood of connections (kept open, or opened and closed as fast as
// can be), and the tree's memory for its text by the shape of its members.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <filesystem>
#include <map>
#include <string_view>
#include <thread>

#include "BenchMain.hpp"
#include "InterleavedSides.hpp"
#include "PlainCurl.hpp"
#include "RealtimeServiceProcess.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "service/DatabaseService.hpp"
#include "support/RawConnection.hpp"

namespace {

using namespace platform::database;
using namespace service;
using benchsupport::RealtimeServiceProcess;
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


using Clock = std::chrono::steady_clock;
constexpr double kMegabyte = 1024.0 * 1024.0;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double maximum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// An object of `count` children ("<prefix>00042": text) of `bytes` each, as JSON.
std::string manyTexts(int count, std::size_t bytes, const std::string& prefix) {
    std::string text = "{";
    char key[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(key, sizeof key, "%s\"%s%05d\":\"", i ? "," : "", prefix.c_str(), i);
        text += key;
        text.append(bytes, static_cast<char>('a' + i % 26));
        text += '"';
    }
    return text + "}";
}

// `count` chat messages as the application writes them (about 100 bytes each), as JSON.
std::string chatMessages(int count, int chat) {
    std::string text = "{";
    char message[256];
    static const char* const words = "see you at the park at six with the dogs, rain or shine, bring the ball";
    for (int i = 0; i < count; ++i) {
        std::snprintf(message, sizeof message,
                      "%s\"-Nc%03dm%013d\":{\"senderId\":\"%d\",\"text\":\"%.*s\",\"time\":%lld,\"type\":\"text\"}", i ? "," : "",
                      chat, i, 1000 + i % 7, 20 + i % 50, words, 1700000000000LL + i);
        text += message;
    }
    return text + "}";
}

std::string streamRequest(const RealtimeServiceProcess& service, const std::string& location) {
    return "GET /" + location + ".json?auth=" + service.secret() +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
}

// A second client's small requests, one after another on a connection of its own, timed, until
// stopped.
class Prober {
public:
    Prober(const char* method, std::string link, std::string body)
        : thread_([this, method, link = std::move(link), body = std::move(body)] {
              benchsupport::PlainCurl client;
              while (!stop_.load()) {
                  const auto start = Clock::now();
                  if (!client.send(method, link, body)) ++failed_;
                  seconds_.push_back(secondsSince(start));
              }
          }) {}
    ~Prober() { stop(); }
    // The time each request took.
    const std::vector<double>& stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        return seconds_;
    }
    int failed() const { return failed_; }

private:
    std::atomic<bool> stop_{false};
    std::vector<double> seconds_;
    int failed_ = 0;
    std::thread thread_;
};

// `count` small requests at once after another: the anchor's times.
std::vector<double> quietTimes(const char* method, const std::string& link, const std::string& body, int count) {
    benchsupport::PlainCurl client;
    std::vector<double> seconds;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        client.send(method, link, body);
        seconds.push_back(secondsSince(start));
    }
    return seconds;
}

// Figures of each iteration, reported as their median over the iterations (one named "max" as
// their maximum).
class Figures {
public:
    void add(const std::string& name, double value) { values_[name].push_back(value); }
    void report(benchmark::State& state) const {
        for (const auto& [name, values] : values_)
            state.counters[name] = name.find("max") != std::string::npos ? maximum(values) : benchsupport::median(values);
    }

private:
    std::map<std::string, std::vector<double>> values_;
};

void reportWaits(Figures& figures, const std::string& name, const std::vector<double>& during,
                 const std::vector<double>& quiet) {
    figures.add(name + "_max_ms", maximum(during) * 1e3);
    figures.add(name + "_median_ms", benchsupport::median(during) * 1e3);
    figures.add(name + "_count", static_cast<double>(during.size()));
    figures.add("anchor_max_ms", maximum(quiet) * 1e3);
    figures.add("anchor_median_ms", benchsupport::median(quiet) * 1e3);
}

void LargeWriteToStreamsThatDoNotRead(benchmark::State& state) {
    Figures figures;
    const std::string body = manyTexts(10000, 850, "m");
    for (auto _ : state) {
        RealtimeServiceProcess service;
        std::vector<RawConnection> streams;
        for (int i = 0; i < 50; ++i) {
            RawConnection stream(service.port());
            if (!stream.send(streamRequest(service, "Chat")) || !stream.readUntil("event: put")) {
                state.SkipWithError("a stream was not opened");
                return;
            }
            streams.push_back(std::move(stream));
        }
        const std::string probe = service.documentLink("Probe");
        benchsupport::PlainCurl().send("PUT", probe, "1");
        const auto quiet = quietTimes("GET", probe, "", 200);
        const double highBefore = service.statusBytes("VmHWM");

        Prober other("GET", probe, "");
        const auto start = Clock::now();
        if (!benchsupport::PlainCurl().send("PUT", service.documentLink("Chat"), body)) {
            state.SkipWithError("the write was refused");
            return;
        }
        const double writeSeconds = secondsSince(start);
        // The event has gone out: one stream reads its beginning, the others never read.
        if (!streams.front().readUntil("\"m00000\"", std::chrono::seconds(60))) {
            state.SkipWithError("the event did not come");
            return;
        }
        const auto during = other.stop();
        state.SetIterationTime(writeSeconds);
        figures.add("write_ms", writeSeconds * 1e3);
        reportWaits(figures, "other_get", during, quiet);
        figures.add("high_water_before_MB", highBefore / kMegabyte);
        figures.add("high_water_after_MB", service.statusBytes("VmHWM") / kMegabyte);
        figures.add("written_MB", static_cast<double>(body.size()) / kMegabyte);
    }
    figures.report(state);
    benchsupport::noteLoad(state);
}

void WholeTreeReadersThatDoNotRead(benchmark::State& state) {
    Figures figures;
    for (auto _ : state) {
        RealtimeServiceProcess service;
        for (const std::string half : {"A", "B"})
            if (!benchsupport::PlainCurl().send("PUT", service.documentLink(half), manyTexts(10000, 1000, half))) {
                state.SkipWithError("the tree was refused");
                return;
            }
        const auto start = Clock::now();
        const double before = service.statusBytes("VmRSS");
        std::vector<RawConnection> readers;
        int answered = 0;
        for (int i = 0; i < 20; ++i) {
            RawConnection reader(service.port());
            reader.send("GET /.json?auth=" + service.secret() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            reader.readUntil("\r\n");
            answered += reader.status() == 200 ? 1 : 0;
            readers.push_back(std::move(reader));
        }
        const double afterReads = service.statusBytes("VmRSS");
        for (int i = 0; i < 20; ++i) {
            RawConnection stream(service.port());
            stream.send(streamRequest(service, ""));
            stream.readUntil("\r\n");
            answered += stream.status() == 200 ? 1 : 0;
            readers.push_back(std::move(stream));
        }
        const double afterStreams = service.statusBytes("VmRSS");
        state.SetIterationTime(secondsSince(start));
        figures.add("answered", answered);
        figures.add("resident_before_MB", before / kMegabyte);
        figures.add("reads_growth_MB", (afterReads - before) / kMegabyte);
        figures.add("streams_growth_MB", (afterStreams - afterReads) / kMegabyte);
        figures.add("high_water_MB", service.statusBytes("VmHWM") / kMegabyte);
    }
    figures.report(state);
    benchsupport::noteLoad(state);
}

// The tree file's last write, to see compactions happen.
std::filesystem::file_time_type treeWritten(const RealtimeServiceProcess& service) {
    std::error_code ec;
    return std::filesystem::last_write_time(service.dataFolder() / "realtime-database.json", ec);
}

void SmallWritesBesideATreeAtItsCap(benchmark::State& state) {
    Figures figures;
    for (auto _ : state) {
        RealtimeServiceProcess service(RealtimeServiceProcess::Tree::inDataFolder);
        std::size_t text = 0;
        for (int chat = 0; chat < 4; ++chat) {
            const std::string messages = chatMessages(120000, chat);
            text += messages.size();
            if (!benchsupport::PlainCurl().send("PUT", service.documentLink("Chat/" + std::to_string(chat) + "/Messages"), messages)) {
                state.SkipWithError("the tree was refused");
                return;
            }
        }
        // Let the compaction that follows the writes run, then the figures of the tree at rest.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        figures.add("tree_text_MB", static_cast<double>(text) / kMegabyte);
        figures.add("resident_MB", service.statusBytes("VmRSS") / kMegabyte);

        const std::string probe = service.documentLink("Probe");
        benchsupport::PlainCurl().send("PUT", probe, "1");
        const auto quiet = quietTimes("PUT", probe, "2", 200);

        // Small writes while another client reads the whole tree.
        Prober duringRead("PUT", probe, "3");
        const auto readStart = Clock::now();
        std::string whole;
        const bool read = benchsupport::PlainCurl().send("GET", service.documentLink(""), "", &whole);
        const double readSeconds = secondsSince(readStart);
        const auto duringGet = duringRead.stop();
        if (!read || whole.size() < text) {
            state.SkipWithError("the whole tree was not read");
            return;
        }
        whole = std::string();

        // Small writes until two compactions have written the tree (each starts a moment after
        // a change, and the longer one takes, the later the next).
        int compactions = 0;
        auto lastSeen = treeWritten(service);
        Prober duringCompactions("PUT", probe, "4");
        const auto start = Clock::now();
        while (compactions < 2 && secondsSince(start) < 90) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (auto now = treeWritten(service); now != lastSeen) {
                lastSeen = now;
                ++compactions;
            }
        }
        const auto duringWrites = duringCompactions.stop();
        state.SetIterationTime(readSeconds);
        figures.add("whole_read_ms", readSeconds * 1e3);
        reportWaits(figures, "put_during_read", duringGet, quiet);
        figures.add("put_during_compactions_max_ms", maximum(duringWrites) * 1e3);
        figures.add("put_during_compactions_median_ms", benchsupport::median(duringWrites) * 1e3);
        figures.add("compactions", compactions);
        figures.add("high_water_MB", service.statusBytes("VmHWM") / kMegabyte);
        figures.add("resident_after_MB", service.statusBytes("VmRSS") / kMegabyte);
    }
    figures.report(state);
    benchsupport::noteLoad(state);
}

// Careless clients and other users of the machine, against the program: what it holds then in
// memory, and what the owner's requests meet.

// Connections of this process and of programs it starts may number `count` while it lives.
class OpenFilesLimit {
public:
    explicit OpenFilesLimit(rlim_t count) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = std::min(count, saved_.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limited);
    }
    ~OpenFilesLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    OpenFilesLimit(const OpenFilesLimit&) = delete;
    OpenFilesLimit& operator=(const OpenFilesLimit&) = delete;

private:
    rlimit saved_{};
};

// Connections that each send a message, a slice at a time and all in turn without waiting for
// any, and never read what they are answered: a crowd whose requests arrive together.
class InterleavedWriters {
public:
    InterleavedWriters(int port, int count) {
        for (int i = 0; i < count; ++i) {
            RawConnection connection(port);
            if (!connection.valid()) break;
            connections_.push_back(std::move(connection));
        }
    }
    std::size_t size() const { return connections_.size(); }

    // Sends `message` on each, `slice` bytes at a time in turn, until all has gone, or the
    // peer closed, or `seconds` have passed.
    void send(const std::string& message, double seconds, std::size_t slice = 16384) {
        std::vector<std::size_t> sent(connections_.size(), 0);
        const auto start = Clock::now();
        for (bool more = true; more && secondsSince(start) < seconds;) {
            more = false;
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                if (sent[i] >= message.size()) continue;
                const std::size_t taken = connections_[i].sendSome(std::string_view(message).substr(sent[i], slice));
                sent[i] += taken;
                if (taken == 0 && connections_[i].closedByPeer()) sent[i] = message.size();
                more = more || sent[i] < message.size();
            }
        }
    }

    // How each was answered: its status, "cut" (closed without an answer) or "none" yet.
    std::map<std::string, int> outcomes() {
        std::map<std::string, int> counts;
        for (auto& connection : connections_) {
            const bool closed = connection.closedByPeer();
            const int status = connection.status();
            ++counts[status ? std::to_string(status) : closed ? "cut" : "none"];
        }
        return counts;
    }

private:
    std::vector<RawConnection> connections_;
};

// Clients with the secret that each write a value (echoed in the answer) and never read the
// answer, their bodies arriving together, while another client reads a small value: what the
// program holds then and a second later, and how long the other client's reads take.
// Arguments: the clients, the size of each value, and 1 to keep the tree in a data folder (as
// run.sh does).
void WritersThatNeverReadTheAnswer(benchmark::State& state) {
    Figures figures;
    const int count = static_cast<int>(state.range(0));
    if (!testsupport::allowOpenFiles(static_cast<std::size_t>(count) + 1000)) return state.SkipWithError("too few open files allowed");
    const std::string body = "\"" + std::string(static_cast<std::size_t>(state.range(1)) - 2, 'x') + "\"";
    const auto tree = state.range(2) ? RealtimeServiceProcess::Tree::inDataFolder : RealtimeServiceProcess::Tree::inMemory;
    for (auto _ : state) {
        RealtimeServiceProcess service(tree);
        const std::string probe = service.documentLink("Probe");
        benchsupport::PlainCurl().send("PUT", probe, "1");
        const auto quiet = quietTimes("GET", probe, "", 200);
        const double before = service.statusBytes("VmRSS");
        const std::string head = "PUT /Big.json?auth=" + service.secret() +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        InterleavedWriters writers(service.port(), count);
        Prober other("GET", probe, "");
        const auto start = Clock::now();
        writers.send(head + body, 120);
        const double seconds = secondsSince(start);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double held = service.statusBytes("VmRSS");
        const auto during = other.stop();
        auto outcomes = writers.outcomes();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        state.SetIterationTime(seconds);
        figures.add("writers", static_cast<double>(writers.size()));
        figures.add("answered", outcomes["200"]);
        figures.add("refused_busy", outcomes["503"]);
        figures.add("cut", outcomes["cut"]);
        figures.add("unanswered", outcomes["none"]);
        figures.add("resident_before_MB", before / kMegabyte);
        figures.add("resident_held_MB", held / kMegabyte);
        figures.add("resident_later_MB", service.statusBytes("VmRSS") / kMegabyte);
        figures.add("high_water_MB", service.statusBytes("VmHWM") / kMegabyte);
        reportWaits(figures, "other_get", during, quiet);
        figures.add("other_get_p99_ms", percentile99(during) * 1e3);
        figures.add("other_get_failed", other.failed());
    }
    figures.report(state);
    benchsupport::noteLoad(state);
}

// One client with the secret holds 8 connections whose heads announce 16 MB (half by their
// length, half chunked) and sends one byte of a body every 2 seconds on each, connecting again
// when cut; another client meanwhile writes 100 KB, reads 200 KB and opens a stream, each on a
// connection of its own. How many of the other client's requests were answered.
void SlowBodiesBesideAnotherClient(benchmark::State& state) {
    Figures figures;
    const double seconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        RealtimeServiceProcess service;
        const std::string auth = "?auth=" + service.secret();
        benchsupport::PlainCurl().send("PUT", service.documentLink("Read"), "\"" + std::string(200000, 'r') + "\"");
        std::atomic<bool> stop{false};
        std::atomic<int> reconnects{0};
        std::thread hog([&] {
            auto head = [&](int i) {
                return "PUT /Hog/" + std::to_string(i) + ".json" + auth + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                       (i % 2 ? std::string("Transfer-Encoding: chunked\r\n\r\n1000000\r\n") : "Content-Length: 16777216\r\n\r\n");
            };
            std::vector<RawConnection> slow;
            for (int i = 0; i < 8; ++i) {
                slow.emplace_back(service.port());
                slow.back().send(head(i));
            }
            while (!stop.load()) {
                for (int i = 0; i < 8; ++i) {
                    if (slow[i].send("\"", std::chrono::milliseconds(100)) && !slow[i].closedByPeer()) continue;
                    slow[i] = RawConnection(service.port());
                    slow[i].send(head(i));
                    ++reconnects;
                }
                for (int tick = 0; tick < 20 && !stop.load(); ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const std::string value = "\"" + std::string(100000, 'w') + "\"";
        const std::string put = "PUT /Other.json" + auth + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                                std::to_string(value.size()) + "\r\n\r\n" + value;
        const std::string get = "GET /Read.json" + auth + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        const std::string stream = "GET /Other.json" + auth + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
        std::map<std::string, std::pair<int, int>> answered;  // by request: answered 200, sent
        auto tally = [&](const std::string& name, int status) {
            answered[name].first += status == 200 ? 1 : 0;
            ++answered[name].second;
        };
        const auto start = Clock::now();
        while (secondsSince(start) < seconds) {
            tally("put", testsupport::statusOf(service.port(), put, std::chrono::seconds(10)));
            tally("get", testsupport::statusOf(service.port(), get, std::chrono::seconds(10)));
            tally("stream", testsupport::statusOf(service.port(), stream, std::chrono::seconds(10)));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        stop.store(true);
        hog.join();
        state.SetIterationTime(secondsSince(start));
        for (const auto& [name, counts] : answered) {
            figures.add(name + "_answered", counts.first);
            figures.add(name + "_sent", counts.second);
        }
        figures.add("hog_reconnects", reconnects.load());
    }
    figures.report(state);
    benchsupport::noteLoad(state);
}

// Connections without the secret, each with an unfinished head, then closed; then idle streams
// opened and closed. Resident memory at each step. Arguments: the strangers, the streams, and
// the head: 0 for one line of almost 16 KB, 1 for 15,000 bytes in lines of 160.
void StrangersAndIdleStreamsThenClosed(benchmark::State& state) {
    Figures figures;
    if (!testsupport::allowOpenFiles(16500)) return state.SkipWithError("too few open files allowed");
    const int strangers = static_cast<int>(state.range(0));
    const int streams = static_cast<int>(state.range(1));
    std::string head = "GET /.json HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (state.range(2) == 0) head += "X-Pad: " + std::string(16000, 'p');
    for (int line = 0; state.range(2) == 1 && head.size() < 15000; ++line)
        head += "X-" + std::to_string(1000 + line) + ": " + std::string(150, 'v') + "\r\n";
    if (state.range(2) == 1) head.resize(15000);
    for (auto _ : state) {
        RealtimeServiceProcess service;
        benchsupport::PlainCurl().send("PUT", service.documentLink("Probe"), "1");
        const double before = service.statusBytes("VmRSS");
        const auto start = Clock::now();
        std::vector<RawConnection> held;
        for (int i = 0; i < strangers; ++i) {
            RawConnection stranger(service.port());
            stranger.send(head, std::chrono::seconds(5));
            held.push_back(std::move(stranger));
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        int open = 0;
        for (auto& stranger : held) open += stranger.closedByPeer() ? 0 : 1;
        const double withStrangers = service.statusBytes("VmRSS");
        held.clear();
        // Closed, a moment for the service to notice and give the memory back.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double afterStrangers = service.statusBytes("VmRSS");
        for (int i = 0; i < streams; ++i) {
            RawConnection stream(service.port());
            if (!stream.send(streamRequest(service, "Idle/" + std::to_string(i))) || !stream.readUntil("event: put")) {
                state.SkipWithError("a stream was not opened");
                return;
            }
            held.push_back(std::move(stream));
        }
        const double withStreams = service.statusBytes("VmRSS");
        held.clear();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double afterStreams = service.statusBytes("VmRSS");
        state.SetIterationTime(secondsSince(start));
        figures.add("strangers_left_open", open);
        figures.add("resident_before_MB", before / kMegabyte);
        figures.add("resident_with_strangers_MB", withStrangers / kMegabyte);
        figures.add("resident_after_strangers_closed_MB", afterStrangers / kMegabyte);
        figures.add("resident_with_streams_MB", withStreams / kMegabyte);
        figures.add("resident_after_streams_closed_MB", afterStreams / kMegabyte);
        if (streams) figures.add("per_idle_stream_KB", (withStreams - afterStrangers) / streams / 1024);
        figures.add("high_water_MB", service.statusBytes("VmHWM") / kMegabyte);
    }
    figures.report(state);
    benchsupport::noteLoad(state);
}

// Connections to 127.0.0.1:`port`, up to `inFlight` being made at once (at most `perSecond`
// begun, 0: no limit), each closed with a reset the moment it is made (no port waits out its
// time on this side: a flood that closes politely runs out of ports in a second), until
// `stop`; every connection begun and every one made is counted.
void connectAndResetUntil(int port, int inFlight, double perSecond, const std::atomic<bool>& stop,
                          std::atomic<long>& begun, std::atomic<long>& made) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const linger reset{1, 0};
    std::vector<pollfd> connecting;
    const auto start = Clock::now();
    long started = 0;
    while (!stop.load()) {
        while (static_cast<int>(connecting.size()) < inFlight &&
               (perSecond <= 0 || started < perSecond * secondsSince(start))) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            connecting.push_back(pollfd{fd, POLLOUT, 0});
            ++started;
            ++begun;
        }
        if (connecting.empty()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        ::poll(connecting.data(), connecting.size(), 10);
        std::erase_if(connecting, [&made](const pollfd& socket) {
            if (!socket.revents) return false;
            if (!(socket.revents & (POLLERR | POLLHUP))) ++made;
            ::close(socket.fd);
            return true;
        });
    }
    for (const auto& socket : connecting) ::close(socket.fd);
}

// Threads connect in a loop and never send, while the owner's ten connections make requests in
// turn, as norvanta's do, and new ones. The owner's times against the same requests with no
// flood, and how many of the owner's connections were closed. Arguments: 0 for connections
// each thread keeps (its last 400) against a service started with 1,024 descriptors, 1 for
// connections closed at once against the service as run.sh starts it; the threads; the
// connections a second they begin together at most (0: as many as they can); how many each
// thread has on their way at once.
void OwnerBesideAConnectionFlood(benchmark::State& state) {
    Figures figures;
    const bool keep = state.range(0) == 0;
    const int threads = static_cast<int>(state.range(1));
    const double perThread = static_cast<double>(state.range(2)) / threads;
    const int inFlight = static_cast<int>(state.range(3));
    if (!testsupport::allowOpenFiles(4000 + static_cast<std::size_t>(threads * inFlight)))
        return state.SkipWithError("too few open files allowed");
    for (auto _ : state) {
        std::optional<RealtimeServiceProcess> started;
        {
            std::optional<OpenFilesLimit> limit;
            if (keep) limit.emplace(1024);
            started.emplace();
        }
        RealtimeServiceProcess& service = *started;
        std::vector<RawConnection> owner;
        int ownerClosed = 0;
        int next = 0;
        // Each request on the next of the owner's connections (a new one in place of one
        // closed): a small write, whose answer echoes its text.
        auto ownerRequests = [&](int count) {
            std::vector<double> seconds;
            for (int i = 0; i < count; ++i) {
                auto& connection = owner[static_cast<std::size_t>(i) % owner.size()];
                const std::string mark = "w" + std::to_string(++next) + "x";
                const std::string body = "\"" + mark + "\"";
                const auto start = Clock::now();
                if (!connection.send("PUT /Owner.json?auth=" + service.secret() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body,
                                     std::chrono::seconds(30)) ||
                    !connection.readUntil(mark, std::chrono::seconds(30))) {
                    ++ownerClosed;
                    connection = RawConnection(service.port());
                    continue;
                }
                seconds.push_back(secondsSince(start));
            }
            return seconds;
        };
        for (int i = 0; i < 10; ++i) owner.emplace_back(service.port());
        const auto quiet = ownerRequests(200);
        ownerClosed = 0;
        for (auto& connection : owner) connection = RawConnection(service.port());
        ownerRequests(10);
        std::atomic<bool> stop{false};
        std::atomic<long> connects{0}, begun{0};
        std::vector<std::thread> flood;
        for (int t = 0; t < threads; ++t)
            flood.emplace_back([&] {
                if (!keep) return connectAndResetUntil(service.port(), inFlight, perThread, stop, begun, connects);
                std::deque<RawConnection> mine;
                while (!stop.load()) {
                    mine.emplace_back(service.port());
                    connects.fetch_add(1);
                    if (mine.size() > 400) mine.pop_front();
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto start = Clock::now();
        const long connectsBefore = connects.load(), begunBefore = begun.load();
        // The owner's requests, spread over a few seconds: on its connections, and each on a
        // new connection (its connect included), as after a restart.
        std::vector<double> during, fresh;
        int freshFailed = 0;
        const std::string get = "GET /Probe.json?auth=" + service.secret() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        for (int round = 0; round < 100; ++round) {
            const auto kept = ownerRequests(3);
            during.insert(during.end(), kept.begin(), kept.end());
            const auto begun = Clock::now();
            if (testsupport::statusOf(service.port(), get) == 200) fresh.push_back(secondsSince(begun));
            else ++freshFailed;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double seconds = secondsSince(start);
        const long floodConnects = connects.load() - connectsBefore, floodBegun = begun.load() - begunBefore;
        stop.store(true);
        for (auto& thread : flood) thread.join();
        state.SetIterationTime(seconds);
        reportWaits(figures, "owner_kept", during, quiet);
        figures.add("owner_kept_p99_ms", percentile99(during) * 1e3);
        figures.add("owner_new_max_ms", maximum(fresh) * 1e3);
        figures.add("owner_new_median_ms", benchsupport::median(fresh) * 1e3);
        figures.add("owner_new_p99_ms", percentile99(fresh) * 1e3);
        figures.add("owner_new_failed", freshFailed);
        figures.add("owner_connections_closed", ownerClosed);
        figures.add("flood_connects_per_s", static_cast<double>(floodConnects) / seconds);
        if (!keep) figures.add("flood_begun_per_s", static_cast<double>(floodBegun) / seconds);
    }
    figures.report(state);
    benchsupport::noteLoad(state);
}

// Resident memory of a tree for its text, by the shape of its members: chat messages, tiny
// members (a key and a small number), and texts of 1,000 bytes.
void TreeMemoryByShape(benchmark::State& state) {
    Figures figures;
    for (auto _ : state) {
        struct Shape {
            const char* name;
            std::function<std::string(int)> part;
            int parts;
        };
        const std::vector<Shape> shapes = {
            {"messages", [](int part) { return chatMessages(60000, part); }, 4},
            {"tiny", [](int part) {
                 std::string text = "{";
                 char member[40];
                 for (int i = 0; i < 400000; ++i) {
                     std::snprintf(member, sizeof member, "%s\"k%02d%07d\":%d", i ? "," : "", part, i, i % 100);
                     text += member;
                 }
                 return text + "}";
             }, 4},
            {"texts", [](int part) { return manyTexts(6000, 1000, "t" + std::to_string(part)); }, 4},
        };
        double totalSeconds = 0;
        for (const auto& shape : shapes) {
            RealtimeServiceProcess service;
            benchsupport::PlainCurl().send("PUT", service.documentLink("Probe"), "1");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double before = service.statusBytes("VmRSS");
            std::size_t text = 0;
            const auto start = Clock::now();
            for (int part = 0; part < shape.parts; ++part) {
                const std::string body = shape.part(part);
                text += body.size();
                if (!benchsupport::PlainCurl().send("PUT", service.documentLink(std::string(shape.name) + "/" + std::to_string(part)), body)) {
                    state.SkipWithError("the tree was refused");
                    return;
                }
            }
            totalSeconds += secondsSince(start);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const double after = service.statusBytes("VmRSS");
            figures.add(std::string(shape.name) + "_text_MB", static_cast<double>(text) / kMegabyte);
            figures.add(std::string(shape.name) + "_times_text", (after - before) / static_cast<double>(text));
        }
        state.SetIterationTime(totalSeconds);
    }
    figures.report(state);
    benchsupport::noteLoad(state);
}

BENCHMARK(WritersThatNeverReadTheAnswer)
    ->Args({100, 8 << 20, 0})->Args({100, 8 << 20, 1})->Args({8000, 60000, 0})->Args({3000, 60000, 0})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SlowBodiesBesideAnotherClient)->Arg(40)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StrangersAndIdleStreamsThenClosed)->Args({15000, 10000, 0})->Args({2000, 0, 1})->Args({12000, 0, 1})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OwnerBesideAConnectionFlood)->Args({0, 3, 0, 0})->Args({1, 8, 0, 1024})->Args({1, 2, 13000, 64})->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(TreeMemoryByShape)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(LargeWriteToStreamsThatDoNotRead)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeTreeReadersThatDoNotRead)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallWritesBesideATreeAtItsCap)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

NORVANTA_BENCHMARK_MAIN();
