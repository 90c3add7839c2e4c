// The realtime service (norvanta-realtime, as run.sh starts it) under a crowd and under attack:
// a thousand idle event streams, slow clients that never finish a request, requests it must
// refuse, bodies and heads far too large for it, strangers holding every connection it may
// open, and clients without its secret. Through all of it, a new client is answered and the
// service lives on with its memory where it started. And its command line, as an operator
// meets it.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/AppSession.hpp"
#include "platform/database/Database.hpp"
#include "support/Harness.hpp"
#include "support/RawConnection.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND) && defined(NORVANTA_REALTIME)

using nlohmann::json;
using testsupport::RawConnection;
using testsupport::statusOf;
using testsupport::TempFolder;

namespace {

using Clock = std::chrono::steady_clock;

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

int milliseconds(Clock::duration duration) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// A line of the process's status in KB: "VmRSS" (resident now), "VmHWM" (the most it was).
std::size_t statusKilobytes(pid_t pid, const std::string& field = "VmRSS") {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1));
    return 0;
}

// An object of `count` children ("<prefix>00042": text) of about `bytes` each, as JSON.
std::string manyChildren(int count, std::size_t bytes, const std::string& prefix) {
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

// Programs started while it lives may open at most `count` files (the test's own limit is
// back where it was once they have started).
class ChildOpenFilesLimit {
public:
    explicit ChildOpenFilesLimit(rlim_t count) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = count;
        ::setrlimit(RLIMIT_NOFILE, &limited);
    }
    ~ChildOpenFilesLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    ChildOpenFilesLimit(const ChildOpenFilesLimit&) = delete;
    ChildOpenFilesLimit& operator=(const ChildOpenFilesLimit&) = delete;

private:
    rlimit saved_{};
};

class RealtimeServiceTest : public testsupport::Harness {
protected:
    void start(const std::vector<std::string>& extra = {}) {
        // Under the address sanitizer, freed memory is held back for a while to catch late
        // uses; the service's resident memory then says what it holds only without that.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(sanitizer ? sanitizer : "") + (sanitizer && *sanitizer ? ":" : "") +
                                    "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
        service_ = e2e::startRealtime(folder_.path() / "realtime", "0", extra, {{"ASAN_OPTIONS", options}});
        ASSERT_FALSE(service_.link.empty()) << service_.process->errorOutput();
        port_ = std::stoi(service_.link.substr(service_.link.rfind(':') + 1));
    }
    // The connection cap the service names on its first line.
    std::size_t connectionCap() const {
        std::smatch found;
        const std::string& line = service_.process->output().at(0);
        if (!std::regex_search(line, found, std::regex("at most ([0-9]+) connections"))) return 0;
        return std::stoul(found[1].str());
    }
    void TearDown() override {
        if (service_.process) service_.process->kill();
    }
    std::string auth() const { return "auth=" + service_.secret; }
    // A stream of `location` whose reply has begun; nothing more of it is read unless asked.
    RawConnection openStream(const std::string& location) {
        RawConnection stream(port_);
        EXPECT_TRUE(stream.send("GET /" + location + ".json?" + auth() +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n"));
        EXPECT_TRUE(stream.readUntil("\r\n\r\n"));
        return stream;
    }
    std::size_t kilobytes(const std::string& field) const { return statusKilobytes(service_.process->pid(), field); }
    std::string request(const std::string& method, const std::string& target, const std::string& body = "",
                        const std::string& headers = "") const {
        return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // A new client's read and write, answered.
    void expectServed() {
        EXPECT_EQ(statusOf(port_, request("PUT", "/Probe.json?" + auth(), "1")), 200);
        EXPECT_EQ(statusOf(port_, request("GET", "/Probe.json?" + auth())), 200);
    }

    TempFolder folder_;
    e2e::StartedService service_;
    int port_ = 0;
};

TEST_F(RealtimeServiceTest, AThousandIdleStreamsHoldNoThreadAndWritesStillCrossBetweenClients) {
    if (!testsupport::allowOpenFiles(2500)) GTEST_SKIP() << "this machine allows too few open files";
    start();
    std::vector<RawConnection> streams;
    for (int i = 0; i < 1000; ++i) {
        RawConnection stream(port_);
        ASSERT_TRUE(stream.send("GET /Idle/" + std::to_string(i) + ".json?" + auth() +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n"));
        ASSERT_TRUE(stream.readUntil("\r\n\r\n")) << "stream " << i << " got no answer";
        ASSERT_EQ(stream.status(), 200);
        streams.push_back(std::move(stream));
    }
    auto before = Clock::now();
    expectServed();
    RecordProperty("newClientMilliseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count()));

    // Two more devices: what one writes reaches the other's observer.
    platform::database::DatabaseOptions options;
    options.link = service_.link;
    options.auth = service_.secret;
    auto ann = platform::database::Database::connect(options);
    auto bob = platform::database::Database::connect(options);
    std::vector<std::string> atBob;
    auto handle = bob->reference("Chat/1_2/Messages").observe(platform::database::DataEventType::childAdded,
                                                              [&](const platform::database::DataSnapshot& s) {
                                                                  atBob.push_back(s.value().get<std::string>());
                                                              });
    ann->reference("Chat/1_2/Messages").childByAutoId().setValue("walk at six?");
    ASSERT_TRUE(runUntil([&] { return !atBob.empty(); }, 30));
    EXPECT_EQ(atBob, std::vector<std::string>{"walk at six?"});
    // The streams were open all along.
    int open = 0;
    for (auto& stream : streams) open += stream.closedByPeer() ? 0 : 1;
    EXPECT_EQ(open, 1000);
}

TEST_F(RealtimeServiceTest, SlowClientsAreCutOffAfterTheReadTimeOutWhileNewClientsAreServed) {
    if (!testsupport::allowOpenFiles(1000)) GTEST_SKIP() << "this machine allows too few open files";
    start({"--read-timeout", "1"});
    // Heads that never end, one header line at a time, and a body that never ends.
    std::vector<RawConnection> slow;
    for (int i = 0; i < 300; ++i) {
        RawConnection connection(port_);
        ASSERT_TRUE(connection.send("GET /.json?" + auth() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        slow.push_back(std::move(connection));
    }
    RawConnection slowBody(port_);
    ASSERT_TRUE(slowBody.send("PUT /Slow.json?" + auth() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n1"));

    auto deadline = Clock::now() + std::chrono::seconds(60);
    std::size_t open = slow.size() + 1;
    for (int round = 0; open > 0 && Clock::now() < deadline; ++round) {
        expectServed();
        open = 0;
        for (auto& connection : slow)
            if (!connection.closedByPeer()) {
                connection.send("X-Slow-" + std::to_string(round) + ": 1\r\n", std::chrono::seconds(5));
                ++open;
            }
        if (!slowBody.closedByPeer()) {
            slowBody.send("1", std::chrono::seconds(5));
            ++open;
        }
        // The attacker's pace: a line every fifth of a second keeps an idle time-out from firing.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(open, 0u) << "every slow client is cut off, though it never went quiet";
    expectServed();
}

TEST_F(RealtimeServiceTest, RequestsItMustNotTakeAreRefusedAndTheServiceLivesOn) {
    start();
    const std::string deep(100000, '[');
    const std::string tooDeep = deep + std::string(100000, ']');
    const std::string deepPush = R"({"include_player_ids": [], "data": )" + tooDeep + "}";
    const std::string bigPush = R"({"include_player_ids": [], "contents": {"en": ")" + std::string(5000, 'x') + "\"}}";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"a read without the secret", request("GET", "/.json"), 401},
        {"a read with a wrong secret", request("GET", "/.json?auth=guess"), 401},
        {"a write without the secret", request("PUT", "/Users/7.json", "1"), 401},
        {"a stream without the secret", request("GET", "/Users.json", "", "Accept: text/event-stream\r\n"), 401},
        {"a device registering without the secret", request("POST", "/push/players", "{}"), 401},
        {"a push without the secret", request("POST", "/push/notifications", "{\"include_player_ids\": []}"), 401},
        {"a device's stream without the secret", request("GET", "/push/players/X/events"), 401},
        {"a key that is not UTF-8", request("PUT", "/t/%ff.json?" + auth(), "1"), 400},
        {"another key that is not UTF-8", request("PUT", "/t/%fe.json?" + auth(), "2"), 400},
        {"a bad escape", request("GET", "/t/%zz.json?" + auth()), 400},
        {"a push nested 100,000 deep", request("POST", "/push/notifications?" + auth(), deepPush), 400},
        {"a write nested 100,000 deep", request("PUT", "/Deep.json?" + auth(), tooDeep), 400},
        {"a push larger than a phone takes", request("POST", "/push/notifications?" + auth(), bigPush), 400},
        {"a write of 61 MB, refused from its head",
         "PUT /Big.json?" + auth() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 63963136\r\nExpect: 100-continue\r\n\r\n", 413},
        {"a push of 30 MB, refused from its head",
         "POST /push/notifications?" + auth() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 31457280\r\n"
         "Expect: 100-continue\r\n\r\n", 413},
        {"a head of 20 KB", "GET /.json?" + auth() + " HTTP/1.1\r\nX-Long: " + std::string(20000, 'x') + "\r\n\r\n", 431},
        {"a head of 5,000 empty lines without the secret", "GET /.json HTTP/1.1\r\n" + repeated("a:\r\n", 5000) + "\r\n", 431},
        {"a head of 200 short lines", "GET /.json?" + auth() + " HTTP/1.1\r\n" + repeated("X-A: 1\r\n", 200) + "\r\n", 431},
        {"a path of 15,000 characters", request("GET", "/" + repeated("a/", 7500) + "a.json?" + auth()), 200},
        {"a key holding a line feed", request("PUT", "/t/a%0ab.json?" + auth(), "1"), 400},
        {"a key holding a carriage return", request("PUT", "/t/a%0db.json?" + auth(), "1"), 400},
        {"a body of JSON, a NUL byte, then bytes that are no UTF-8",
         request("PUT", "/Nul.json?" + auth(), std::string("{}\0\xff\xfe", 5)), 400},
        {"Transfer-Encoding xchunked with Content-Length",
         request("PUT", "/T.json?" + auth(), "1", "Transfer-Encoding: xchunked\r\n"), 400},
        {"Content-Length, then Transfer-Encoding chunked",
         "PUT /T.json?" + auth() + " HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n1\r\n0\r\n\r\n", 400},
        {"a body gzipped, then chunked",
         "PUT /T.json?" + auth() + " HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\n1\r\n0\r\n\r\n", 501},
        {"a body chunked, then gzipped", "PUT /T.json?" + auth() + " HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400},
        {"a head that is not HTTP", "GET /.json?" + auth() + " HTTQ/1.1\r\n\r\n", 400},
        {"a read with the secret", request("GET", "/.json?" + auth()), 200},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusOf(port_, c.request), c.status) << c.what;
        ASSERT_FALSE(service_.process->wait(std::chrono::milliseconds(0)).has_value())
            << "the service died at " << c.what << ": " << service_.process->errorOutput();
    }
    RawConnection tree(port_);
    ASSERT_TRUE(tree.send(request("GET", "/.json?" + auth())));
    ASSERT_TRUE(tree.readUntil("\r\n\r\nnull")) << "nothing was written: " << tree.received();
    EXPECT_EQ(service_.process->errorOutput().find(service_.secret), std::string::npos) << "the secret is never written out";
    for (const auto& line : service_.process->output()) EXPECT_EQ(line.find(service_.secret), std::string::npos);
}

TEST_F(RealtimeServiceTest, HugeBodiesAtOnceLeaveTheMemoryWhereItWas) {
    start();
    // A device nobody listens for, whose pushes would pile up.
    RawConnection player(port_);
    ASSERT_TRUE(player.send(request("POST", "/push/players?" + auth(), "{}")));
    ASSERT_TRUE(player.readUntil("\"}"));
    const std::string id = json::parse(player.received().substr(player.received().find("\r\n\r\n") + 4))["id"];
    // A thousand more away, registered one after another on one connection.
    RawConnection registrations(port_);
    std::string asked;
    for (int i = 0; i < 1000; ++i)
        asked += "POST /push/players?" + auth() + " HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n" +
                 (i == 999 ? "Connection: close\r\n" : "") + "\r\n{}";
    ASSERT_TRUE(registrations.send(asked));
    registrations.readUntil("the end, when the service closes");
    json away = json::array();
    const std::regex idPattern("\\{\"id\":\"([^\"]+)\"\\}");
    for (auto it = std::sregex_iterator(registrations.received().begin(), registrations.received().end(), idPattern);
         it != std::sregex_iterator(); ++it)
        away.push_back((*it)[1].str());
    ASSERT_EQ(away.size(), 1000u);
    expectServed();
    const std::size_t start = statusKilobytes(service_.process->pid());

    // Five writes of 61 MB at once, then twenty pushes of 30 MB for that device, sent whole
    // (no "Expect"), as an attacker would; then pushes for many devices.
    auto flood = [&](const std::string& head, const std::string& prefix, std::size_t size) {
        RawConnection connection(port_);
        if (!connection.send(head + "Content-Length: " + std::to_string(size) + "\r\n\r\n" + prefix)) return;
        const std::string piece(1u << 20, 'x');
        for (std::size_t sent = prefix.size(); sent < size; sent += piece.size())
            if (!connection.send(piece, std::chrono::seconds(10))) return;
    };
    std::vector<std::thread> writers;
    for (int i = 0; i < 5; ++i)
        writers.emplace_back([&, i] {
            flood("PUT /Big/" + std::to_string(i) + ".json?" + auth() + " HTTP/1.1\r\nHost: x\r\n", "\"", 61u << 20);
        });
    for (auto& writer : writers) writer.join();
    writers.clear();
    const std::string push = R"({"include_player_ids": [")" + id + R"("], "contents": {"en": ")";
    for (int i = 0; i < 20; ++i)
        writers.emplace_back([&] { flood("POST /push/notifications?" + auth() + " HTTP/1.1\r\nHost: x\r\n", push, 30u << 20); });
    for (auto& writer : writers) writer.join();
    // Twenty pushes of almost 4 KB each for all thousand, kept until they listen.
    const std::string forAll =
        json{{"include_player_ids", away}, {"contents", {{"en", std::string(3900, 'x')}}}}.dump();
    for (int i = 0; i < 20; ++i) {
        RawConnection post(port_);
        ASSERT_TRUE(post.send(request("POST", "/push/notifications?" + auth(), forAll)));
        ASSERT_TRUE(post.readUntil("}"));
        EXPECT_EQ(post.status(), 200) << post.received();
    }

    expectServed();
    const std::size_t after = statusKilobytes(service_.process->pid());
    EXPECT_LT(after, start + 32 * 1024) << "resident memory " << start << " KB before, " << after << " KB after";
    RecordProperty("residentKilobytesBefore", static_cast<int>(start));
    RecordProperty("residentKilobytesAfter", static_cast<int>(after));
}

TEST_F(RealtimeServiceTest, StreamsThatDoNotReadShareOneTextOfALargeWriteAndOthersAreServedMeanwhile) {
    start();
    std::vector<RawConnection> streams;
    for (int i = 0; i < 50; ++i) streams.push_back(openStream("Chat"));
    expectServed();
    const std::size_t before = kilobytes("VmHWM");

    // 8.6 MB: 10,000 messages of 850 bytes.
    RawConnection writer(port_);
    ASSERT_TRUE(writer.send(request("PUT", "/Chat.json?" + auth(), manyChildren(10000, 850, "m"))));
    ASSERT_TRUE(writer.readUntil("\r\n\r\n", std::chrono::seconds(60)));
    EXPECT_EQ(writer.status(), 200);
    expectServed();
    // The event has gone out (one stream reads its beginning); the others never read.
    ASSERT_TRUE(streams.front().readUntil("\"m00000\"", std::chrono::seconds(60)));
    expectServed();
    const std::size_t after = kilobytes("VmHWM");
    // One text for all fifty: each stream's copy of its own took the service from 16 to 494 MB.
    EXPECT_LT(after, before + 200 * 1024) << "the most resident " << before << " KB before the write, " << after << " KB after";
    RecordProperty("highWaterKilobytesBefore", static_cast<int>(before));
    RecordProperty("highWaterKilobytesAfter", static_cast<int>(after));
}

TEST_F(RealtimeServiceTest, WholeTreeReadsAndStreamsThatDoNotReadStayWithinWhatTheServiceMayHold) {
    start();
    // A tree of 12 MB, in two writes.
    for (const std::string half : {"A", "B"}) {
        RawConnection writer(port_);
        ASSERT_TRUE(writer.send(request("PUT", "/" + half + ".json?" + auth(), manyChildren(6000, 1000, half))));
        ASSERT_TRUE(writer.readUntil("\r\n\r\n", std::chrono::seconds(60)));
        ASSERT_EQ(writer.status(), 200);
    }
    expectServed();
    const std::size_t before = kilobytes("VmHWM");

    // Twenty readers of the whole tree and twenty streams of it, none reading, a write before
    // each: each needs a text of its own (12 MB), more than the service may hold at once.
    std::vector<RawConnection> readers;
    std::map<int, int> statuses;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(statusOf(port_, request("PUT", "/Turn.json?" + auth(), std::to_string(i))), 200);
        if (i % 2 == 0) {
            RawConnection reader(port_);
            ASSERT_TRUE(reader.send(request("GET", "/.json?" + auth(), "", "")));
            readers.push_back(std::move(reader));
        } else {
            readers.push_back(openStream(""));
        }
        ASSERT_TRUE(readers.back().readUntil("\r\n", std::chrono::seconds(60)));
        ++statuses[readers.back().status()];
    }
    expectServed();
    const std::size_t after = kilobytes("VmHWM");
    EXPECT_GT(statuses[200], 0);
    EXPECT_GT(statuses[503], 0) << "those past what the service may hold are refused, to try again";
    EXPECT_EQ(statuses[200] + statuses[503], 40);
    // Without a cap, a text for each of the forty: about 500 MB more (865 MB and 1,058 MB for a
    // tree of 20 MB); with it, the 128 MB cap and what is being made beside it.
    EXPECT_LT(after, before + 300 * 1024) << "the most resident " << before << " KB before, " << after << " KB after";
    RecordProperty("answered", statuses[200]);
    RecordProperty("highWaterKilobytesBefore", static_cast<int>(before));
    RecordProperty("highWaterKilobytesAfter", static_cast<int>(after));
}

TEST_F(RealtimeServiceTest, ATreeOfSmallMessagesTakesASmallMultipleOfItsTextInMemory) {
    start();
    // Chat messages as the application writes them.
    auto chat = [](int number, int count) {
        std::string body = "{";
        for (int i = 0; i < count; ++i) {
            char message[200];
            std::snprintf(message, sizeof message,
                          "%s\"-Nc%02dm%014d\":{\"senderId\":\"%d\",\"text\":\"%.*s\",\"time\":%lld,\"type\":\"text\"}",
                          i ? "," : "", number, i, 1000 + i % 7, 20 + i % 40, "see you at the park at six with the dogs, rain or shine",
                          1700000000000LL + i);
            body += message;
        }
        return body + "}";
    };
    auto write = [&](int number, const std::string& body) {
        RawConnection writer(port_);
        ASSERT_TRUE(writer.send(request("PUT", "/Chat/" + std::to_string(number) + "/Messages.json?" + auth(), body)));
        ASSERT_TRUE(writer.readUntil("\r\n\r\n", std::chrono::seconds(60)));
        ASSERT_EQ(writer.status(), 200);
    };
    // A small chat first: what any write sets up once (the journal, its threads) is not the tree.
    write(99, chat(99, 500));
    expectServed();
    const std::size_t before = kilobytes("VmRSS");
    std::size_t text = 0;
    // 6 MB of text: large beside what the service holds empty, light enough to run beside a
    // busy machine (the benchmark measures a tree at the service's cap).
    for (int number = 0; number < 4; ++number) {
        const std::string body = chat(number, 12000);
        text += body.size();
        write(number, body);
    }
    expectServed();
    const std::size_t after = kilobytes("VmRSS");
    // About two and a half times its text in a release build (README); a parsed JSON tree took
    // six to seven times its text for the messages alone.
    EXPECT_LT((after - std::min(after, before)) * 1024, 8 * text)
        << text / 1024 << " KB of text; resident " << before << " KB before, " << after << " KB after";
    RecordProperty("textKilobytes", static_cast<int>(text / 1024));
    RecordProperty("residentKilobytesBefore", static_cast<int>(before));
    RecordProperty("residentKilobytesAfter", static_cast<int>(after));
}

TEST_F(RealtimeServiceTest, StrangersHoldingEveryConnectionNeverKeepTheOwnerOutAndOneOverTheCapIsRefusedAtOnce) {
    if (!testsupport::allowOpenFiles(2500)) GTEST_SKIP() << "this machine allows too few open files";
    {
        // The strangers would otherwise hold their connections for two minutes each.
        ChildOpenFilesLimit limit(1024);
        start({"--read-timeout", "120"});
    }
    const std::size_t cap = connectionCap();
    ASSERT_GT(cap, 900u) << service_.process->output().at(0);
    ASSERT_LT(cap, 1024u) << "descriptors are kept for the journal and the tree file";

    // 1,100 connections without the secret, each with a head begun and never ended.
    std::vector<RawConnection> strangers;
    for (int i = 0; i < 1100; ++i) {
        RawConnection stranger(port_);
        ASSERT_TRUE(stranger.valid());
        stranger.send("GET /.json HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        strangers.push_back(std::move(stranger));
    }
    // Once the service has taken them all (the oldest, beyond its cap, closed), the owner comes.
    for (std::size_t i = 0; i < strangers.size() - cap; ++i)
        ASSERT_TRUE(strangers[i].closedByPeer(std::chrono::seconds(30))) << "stranger " << i << " is still there";
    auto before = Clock::now();
    EXPECT_EQ(statusOf(port_, request("GET", "/.json?" + auth()), std::chrono::seconds(30)), 200)
        << "the owner is answered while strangers hold connections";
    RecordProperty("ownerMilliseconds", milliseconds(Clock::now() - before));
    expectServed();

    // Streams with the secret take every place, the strangers' first: one more connection is
    // then refused at once, and served again once a stream has gone.
    std::vector<RawConnection> streams;
    for (std::size_t i = 0; i < cap; ++i) {
        RawConnection stream(port_);
        ASSERT_TRUE(stream.send("GET /Idle/" + std::to_string(i) + ".json?" + auth() +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n"));
        ASSERT_TRUE(stream.readUntil("\r\n\r\n")) << "stream " << i << " got no answer";
        ASSERT_EQ(stream.status(), 200) << "stream " << i << ": " << stream.received();
        streams.push_back(std::move(stream));
    }
    std::size_t strangersLeft = 0;
    for (auto& stranger : strangers) strangersLeft += stranger.closedByPeer() ? 0 : 1;
    EXPECT_EQ(strangersLeft, 0u);
    before = Clock::now();
    RawConnection over(port_);
    ASSERT_TRUE(over.send(request("GET", "/.json?" + auth())));
    ASSERT_TRUE(over.readUntil("}")) << over.received();
    EXPECT_EQ(over.status(), 503);
    EXPECT_NE(over.received().find("connections"), std::string::npos) << over.received();
    RecordProperty("refusalMilliseconds", milliseconds(Clock::now() - before));
    streams.pop_back();
    int status = 0;
    for (auto deadline = Clock::now() + std::chrono::seconds(30); status != 200 && Clock::now() < deadline;)
        status = statusOf(port_, request("GET", "/.json?" + auth()));
    EXPECT_EQ(status, 200);
}

// norvanta-realtime with `arguments` until it ends: its exit status, standard output, and
// standard error.
struct Ended {
    std::optional<int> status;
    std::string output, errors;
};
Ended runRealtime(const std::vector<std::string>& arguments) {
    testsupport::ChildProcess process(NORVANTA_REALTIME, arguments);
    Ended ended;
    while (auto line = process.readLine(std::chrono::seconds(30))) ended.output += *line + "\n";
    ended.status = process.wait();
    ended.errors = process.errorOutput();
    return ended;
}

TEST_F(RealtimeServiceTest, ItsCommandLineIsExplainedAndEveryMistakeStopsTheStartWithItsReason) {
    const auto secret = folder_.path() / "secret";
    std::ofstream(secret) << "s3cr3t\n";
    const auto blank = folder_.path() / "blank";
    std::ofstream(blank) << " \t \n\n";
    for (const auto& file : {secret, blank})
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    Ended help = runRealtime({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--secret-file", "--port", "--host", "--data", "--read-timeout", "--help"}) {
        // Each option on a line of its own, with what it does.
        std::smatch line;
        EXPECT_TRUE(std::regex_search(help.output, line, std::regex(std::string("\n  ") + option + " +[A-Z]* *[a-z(]")))
            << option << " in:\n" << help.output;
    }

    // A service holds the port the last case asks for.
    start();
    const std::string held = std::to_string(port_);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"a port that is no number", {"--secret-file", secret, "--port", "http"}, 2, "--port takes a number"},
        {"a port out of range", {"--secret-file", secret, "--port", "70000"}, 2, "--port takes a number"},
        {"a read time-out of none", {"--secret-file", secret, "--read-timeout", "0"}, 2, "--read-timeout takes seconds"},
        {"an option it does not know", {"--secret-file", secret, "--colour", "blue"}, 2, "unknown option --colour"},
        {"an option without its value", {"--secret-file", secret, "--port"}, 2, "--port needs a value"},
        {"an unknown option last", {"--secret-file", secret, "--frob"}, 2, "unknown option --frob"},
        {"no secret file", {"--port", "0"}, 2, "--secret-file is required"},
        {"a secret of white space", {"--secret-file", blank, "--port", "0"}, 2, "only white space"},
        {"a port in use", {"--secret-file", secret, "--port", held}, 1, "Address already in use"},
    };
    for (const auto& c : cases) {
        Ended ended = runRealtime(c.arguments);
        EXPECT_EQ(ended.status, c.status) << c.what << ": " << ended.errors;
        EXPECT_NE(ended.errors.find(c.said), std::string::npos) << c.what << ": " << ended.errors;
        EXPECT_EQ(ended.output, "") << c.what;
    }
    expectServed();
}

}  // namespace

#endif
