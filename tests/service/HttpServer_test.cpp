// The service's HTTP server against careless clients and strangers, over real connections on
// loopback with the server's limits made small: where a request head's limit lies, what
// strangers may make it hold, which connections make room at the connection cap, bodies and
// answers of every size inside the one budget, and small requests past large ones.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/database/DatabaseServer.hpp"
#include "service/DatabaseService.hpp"
#include "service/HttpServer.hpp"
#include "support/RawConnection.hpp"

using testsupport::RawConnection;
using testsupport::statusOf;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kSecret = "s3cr3t";

// Polls `done` until it holds or a generous time has passed (real replies, not a time-out
// under test).
template <typename Predicate>
bool eventually(Predicate done, std::chrono::seconds wait = std::chrono::seconds(30),
                std::chrono::microseconds poll = std::chrono::milliseconds(5)) {
    for (auto deadline = Clock::now() + wait; Clock::now() < deadline;) {
        if (done()) return true;
        std::this_thread::sleep_for(poll);
    }
    return done();
}

// A server with a route that answers "ok" and one whose answer is the body it was sent (of at
// most half the budget), and `hook` before each request.
class Server {
public:
    explicit Server(service::HttpLimits limits, bool secret = true,
                    std::function<void(const service::HttpRequest&)> hook = {})
        : http_(limits) {
        http_.route("GET", "/hello", 0, [](const service::HttpRequest&, service::HttpReply& reply) { reply.body = "ok"; });
        http_.route("PUT", "/echo", limits.maxQueuedBytes / 2,
                    [](const service::HttpRequest& request, service::HttpReply& reply) { reply.body = request.body; });
        if (secret) http_.requireSecret(kSecret);
        if (hook) http_.beforeEachRequest(std::move(hook));
        started_ = http_.start("127.0.0.1", 0);
    }
    ~Server() { http_.stop(); }
    bool started() const { return started_; }
    int port() const { return http_.port(); }
    service::HttpServer& http() { return http_; }

private:
    service::HttpServer http_;
    bool started_ = false;
};

std::string hello(const std::string& extra = "") {
    return "GET /hello?auth=" + kSecret + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// The head of a write to the echo route: `framing` is its Content-Length line or its
// Transfer-Encoding one.
std::string echoHead(const std::string& framing) {
    return "PUT /echo?auth=" + kSecret + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + framing + "\r\n\r\n";
}
std::string echoHead(std::size_t length) { return echoHead("Content-Length: " + std::to_string(length)); }

TEST(HttpServerTest, AHeadUpToTheLimitIsTakenAndOneByteMoreIsRefusedHoweverItIsSent) {
    service::HttpLimits limits;
    limits.maxHeaderBytes = 16384;
    Server server(limits, false);
    ASSERT_TRUE(server.started());
    // A head of exactly `bytes`, padded in one header line.
    auto headOf = [](std::size_t bytes) {
        const std::string start = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
        const std::string end = "\r\n\r\n";
        return start + std::string(bytes - start.size() - end.size(), 'p') + end;
    };
    struct Case {
        std::size_t bytes;
        std::size_t slice;  // sent in slices of this size (0: at once)
        int status;
    };
    const std::vector<Case> cases = {
        {16383, 0, 200}, {16384, 0, 200}, {16385, 0, 431}, {16384, 1000, 200}, {16385, 1000, 431}, {17000, 0, 431},
    };
    for (const auto& c : cases) {
        const std::string head = headOf(c.bytes);
        ASSERT_EQ(head.size(), c.bytes);
        RawConnection connection(server.port());
        const std::size_t slice = c.slice ? c.slice : head.size();
        for (std::size_t sent = 0; sent < head.size(); sent += slice) {
            if (!connection.send(std::string_view(head).substr(sent, slice))) break;
            if (c.slice) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        connection.readUntil("\r\n");
        EXPECT_EQ(connection.status(), c.status) << c.bytes << " bytes in slices of " << slice;
    }
}

TEST(HttpServerTest, WhatStrangersHoldIsBoundedTheOldestClosedFirstAndTheOwnerIsAnswered) {
    service::HttpLimits limits;
    limits.maxStrangerBytes = 256u << 10;
    limits.headerSeconds = 3600;  // only the bound closes them
    // Strangers, each with a head begun and never ended, more than the bound all together: one
    // line of 12 KB (held in the buffer until it ends), or 90 short lines, each of which the
    // parser has taken into a record of its own, its text and two links at the least.
    std::string shortLines;
    for (int i = 0; i < 90; ++i) shortLines += "X-" + std::to_string(100 + i) + ": vvvvvvvvvvvvv\r\n";
    struct Case {
        const char* name;
        std::string head;
        int strangers;
        std::size_t heldAtLeast;  // what each holds in memory
    };
    const std::vector<Case> cases = {
        {"one long line", "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(12000, 'p'), 40, 12000},
        {"short lines", "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n" + shortLines, 80, shortLines.size() + 90 * 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(limits);
        ASSERT_TRUE(server.started());
        std::vector<RawConnection> strangers;
        for (int i = 0; i < c.strangers; ++i) {
            RawConnection stranger(server.port());
            ASSERT_TRUE(stranger.send(c.head));
            strangers.push_back(std::move(stranger));
        }
        ASSERT_TRUE(strangers.front().closedByPeer(std::chrono::seconds(30))) << "the oldest goes first";
        EXPECT_EQ(statusOf(server.port(), hello("Connection: close\r\n")), 200);
        // Those left are the newest, and together hold no more than the bound.
        std::vector<bool> open(strangers.size());
        const bool bounded = eventually([&] {
            std::size_t count = 0;
            for (std::size_t i = 0; i < strangers.size(); ++i) count += (open[i] = !strangers[i].closedByPeer());
            return count * c.heldAtLeast <= limits.maxStrangerBytes;
        });
        EXPECT_TRUE(bounded);
        EXPECT_TRUE(open.back()) << "the newest stays";
        for (std::size_t i = 1; i < open.size(); ++i) EXPECT_TRUE(!open[i - 1] || open[i]) << "one older than " << i << " is open";
    }
}

TEST(HttpServerTest, AtTheConnectionCapSilentStrangersMakeRoomAndAnOwnersConnectionIsNeverClosed) {
    service::HttpLimits limits;
    limits.maxConnections = 20;
    limits.headerSeconds = 120;  // the strangers would hold their places throughout
    Server server(limits);
    ASSERT_TRUE(server.started());
    // Ten owner's connections that have asked once; one stranger that sends half a head.
    std::vector<RawConnection> owners;
    for (int i = 0; i < 10; ++i) {
        RawConnection owner(server.port());
        ASSERT_TRUE(owner.send(hello()));
        ASSERT_TRUE(owner.readUntil("ok"));
        owners.push_back(std::move(owner));
    }
    RawConnection sending(server.port());
    ASSERT_TRUE(sending.send("GET /hello HTTP/1.1\r\n"));
    // A crowd that connects and never sends, and amid it new owner's connections that send at
    // once, each with two hundred strangers behind it before it is answered.
    std::vector<RawConnection> crowd;
    std::vector<RawConnection> late;
    for (int round = 0; round < 3; ++round) {
        RawConnection owner(server.port());
        ASSERT_TRUE(owner.send(hello()));
        late.push_back(std::move(owner));
        for (int i = 0; i < 200; ++i) crowd.emplace_back(server.port());
    }
    for (auto& owner : late) {
        EXPECT_TRUE(owner.readUntil("ok")) << owner.received();
        EXPECT_FALSE(owner.closedByPeer());
    }
    // Those that had asked before are still there and are answered again.
    for (auto& owner : owners) {
        ASSERT_TRUE(owner.send(hello("Connection: close\r\n")));
        EXPECT_TRUE(owner.readUntil("Connection: close\r\n\r\nok")) << owner.received();
    }
    // The stranger that had sent something outlived the silent ones before it.
    EXPECT_TRUE(crowd.front().closedByPeer(std::chrono::seconds(30)));
    EXPECT_FALSE(sending.closedByPeer());
}

TEST(HttpServerTest, AnswersThatAreNeverReadStayInsideTheBudgetAndOthersAreAnsweredMeanwhile) {
    // The database service, whose answer to a write echoes its body, on a server that may hold
    // 14 MB for its clients.
    service::DatabaseServiceOptions options;
    options.secret = kSecret;
    options.http.maxQueuedBytes = 14u << 20;
    service::DatabaseService database(platform::database::DatabaseServer::create(), options);
    ASSERT_TRUE(database.start());
    const int port = database.port();
    const service::SendBudget budget = database.http().budget();
    auto write = [](std::size_t bytes) {
        const std::string value = "\"" + std::string(bytes - 2, 'x') + "\"";
        return "PUT /Big.json?auth=" + kSecret + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
               std::to_string(value.size()) + "\r\n\r\n" + value;
    };
    // Two writers of 6 MB that never read the answer: more than the system's socket buffers
    // take (4 MB at most), so the rest stays with the server, counted until it is taken.
    std::vector<RawConnection> careless;
    for (int i = 0; i < 2; ++i) {
        RawConnection writer(port);
        ASSERT_TRUE(writer.send(write(6u << 20)));
        careless.push_back(std::move(writer));
    }
    ASSERT_TRUE(eventually([&] { return budget.used() >= (12u << 20); })) << budget.used();
    // A third is refused from its head, before its body is read or written to the tree.
    RawConnection refused(port);
    refused.send(write(6u << 20), std::chrono::seconds(5));
    ASSERT_TRUE(refused.readUntil("}")) << refused.received();
    EXPECT_EQ(refused.status(), 503);
    EXPECT_NE(refused.received().find("busy"), std::string::npos) << refused.received();
    // Small writes and reads are answered meanwhile; nothing went past the budget.
    EXPECT_EQ(statusOf(port, "PUT /Small.json?auth=" + kSecret + " HTTP/1.1\r\nConnection: close\r\nContent-Length: 1\r\n\r\n1"), 200);
    RawConnection reader(port);
    ASSERT_TRUE(reader.send("GET /Small.json?auth=" + kSecret + " HTTP/1.1\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(reader.readUntil("\r\n\r\n1"));
    EXPECT_EQ(reader.status(), 200);
    EXPECT_LE(budget.used(), options.http.maxQueuedBytes);
    // One careless client goes: what it held is given back, and a large write is taken again.
    careless.pop_back();
    ASSERT_TRUE(eventually([&] { return budget.used() <= (6u << 20) + (64u << 10); })) << budget.used();
    RawConnection writer(port);
    ASSERT_TRUE(writer.send(write(6u << 20)));
    ASSERT_TRUE(writer.readUntil("\r\n\r\n"));
    EXPECT_EQ(writer.status(), 200) << writer.received().substr(0, 200);
    database.stop();
}

TEST(HttpServerTest, BodiesOfEverySizeThatNeverEndStayInsideTheBudgetAndOthersAreAnswered) {
    if (!testsupport::allowOpenFiles(5000)) GTEST_SKIP() << "this machine allows too few open files";
    service::HttpLimits limits;
    limits.maxQueuedBytes = 2u << 20;
    limits.bodySeconds = 3600;  // the crowd holds its bodies throughout
    Server server(limits);
    ASSERT_TRUE(server.started());
    const service::SendBudget budget = server.http().budget();
    // A crowd larger than the budget holds small bodies: each announces one just under what is
    // small and sends 600 bytes of it. One after another, each counted or refused.
    const std::size_t announced = budget.small() - 1;
    std::vector<RawConnection> crowd;
    int refused = 0;
    for (std::size_t i = 0; budget.small() * i <= limits.maxQueuedBytes + (256u << 10); ++i) {
        const std::size_t before = budget.used();
        RawConnection writer(server.port());
        ASSERT_TRUE(writer.send(echoHead(announced) + std::string(600, 'x')));
        const bool seen = eventually(
            [&] {
                writer.closedByPeer();
                return writer.status() != 0 || budget.used() > before;
            },
            std::chrono::seconds(30), std::chrono::microseconds(100));
        ASSERT_TRUE(seen) << i;
        if (writer.status() == 503) ++refused;
        crowd.push_back(std::move(writer));
    }
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(eventually([&] { return budget.used() <= limits.maxQueuedBytes; })) << budget.used();
    // Another client is answered meanwhile, a small write that comes whole with its head too.
    EXPECT_EQ(statusOf(server.port(), hello("Connection: close\r\n")), 200);
    RawConnection other(server.port());
    ASSERT_TRUE(other.send(echoHead(5) + "hello"));
    EXPECT_TRUE(other.readUntil("\r\n\r\nhello")) << other.received();
    // What the crowd held is given back when it goes.
    crowd.clear();
    EXPECT_TRUE(eventually([&] { return budget.used() == 0; })) << budget.used();
}

TEST(HttpServerTest, PastTheBudgetTheClientThatLeftItsAnswerLongestIsCutAndOthersAreTaken) {
    service::HttpLimits limits;
    limits.maxQueuedBytes = (12u << 20) + (256u << 10);
    limits.headerSeconds = limits.bodySeconds = 3600;  // only the budget cuts anyone
    Server server(limits);
    ASSERT_TRUE(server.started());
    const service::SendBudget budget = server.http().budget();
    // Two writers of 6 MB that never read the answer, which echoes it: more than the system's
    // socket buffers take (4 MB at most), so the rest stays with the server, counted.
    std::vector<RawConnection> careless;
    for (int i = 0; i < 2; ++i) {
        RawConnection writer(server.port());
        ASSERT_TRUE(writer.send(echoHead(6u << 20) + std::string(6u << 20, 'x')));
        ASSERT_TRUE(writer.readUntil("\r\n\r\n")) << "its answer has begun";
        careless.push_back(std::move(writer));
    }
    ASSERT_GE(budget.used(), 12u << 20) << "the answers wait for their clients";
    // Small bodies still arriving, more than the room left: the oldest careless writer is cut
    // for them, and none is refused.
    const std::size_t announced = budget.small() - 1;
    std::vector<RawConnection> writers;
    for (int i = 0; i < 60; ++i) {
        RawConnection writer(server.port());
        ASSERT_TRUE(writer.send(echoHead(announced) + std::string(announced / 2, 'x')));
        writers.push_back(std::move(writer));
    }
    EXPECT_TRUE(careless.front().closedByPeer(std::chrono::seconds(30)));
    EXPECT_FALSE(careless.back().closedByPeer());
    EXPECT_EQ(statusOf(server.port(), hello("Connection: close\r\n")), 200);
    for (auto& writer : writers) {
        ASSERT_TRUE(writer.send(std::string(announced - announced / 2, 'x')));
        EXPECT_TRUE(writer.readUntil("\r\n\r\n")) << writer.received();
        EXPECT_EQ(writer.status(), 200);
    }
    EXPECT_LE(budget.used(), limits.maxQueuedBytes);
}

TEST(HttpServerTest, BodiesThatArriveSlowlyHoldWhatHasComeAndKeepNoOtherClientOut) {
    service::HttpLimits limits;
    limits.maxQueuedBytes = 4u << 20;
    limits.bodySeconds = 3600;
    Server server(limits);
    ASSERT_TRUE(server.started());
    const service::SendBudget budget = server.http().budget();
    // Heads that announce half the budget each, three by their length and three chunked (as
    // large as the route takes), then one byte of their bodies.
    const std::size_t half = limits.maxQueuedBytes / 2;
    std::vector<RawConnection> slow;
    for (int i = 0; i < 6; ++i) {
        RawConnection hog(server.port());
        const bool chunked = i % 2 == 1;
        ASSERT_TRUE(hog.send(chunked ? echoHead("Transfer-Encoding: chunked") + "100000\r\nx" : echoHead(half) + "x"));
        slow.push_back(std::move(hog));
    }
    // Another client's writes of 256 KB, and their answers, go meanwhile.
    const std::string value(256u << 10, 'v');
    for (int i = 0; i < 3; ++i) {
        RawConnection other(server.port());
        ASSERT_TRUE(other.send(echoHead(value.size()) + value));
        ASSERT_TRUE(other.readUntil(value)) << other.received().substr(0, 200);
        EXPECT_EQ(other.status(), 200);
    }
    for (auto& hog : slow) EXPECT_FALSE(hog.closedByPeer()) << hog.received();
    // What a body holds is counted as it comes.
    ASSERT_TRUE(slow.front().send(std::string(half / 2, 'x')));
    EXPECT_TRUE(eventually([&] { return budget.used() >= half / 2; })) << budget.used();
    slow.clear();
    EXPECT_TRUE(eventually([&] { return budget.used() == 0; })) << budget.used();
}

TEST(HttpServerTest, LargeBodiesBeingHandledNeverOccupyEveryWorkerSoASmallRequestGoesPast) {
    // Large bodies' handlers wait until released; there are many more of them than workers.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int waiting = 0;
    } gate;
    auto hook = [&gate](const service::HttpRequest& request) {
        if (request.body.size() < (1u << 20)) return;
        std::unique_lock lock(gate.mutex);
        ++gate.waiting;
        gate.changed.notify_all();
        gate.changed.wait(lock, [&] { return gate.open; });
    };
    auto release = [&gate] {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
        gate.changed.notify_all();
    };
    Server server(service::HttpLimits{}, true, hook);
    ASSERT_TRUE(server.started());
    struct ReleaseFirst {
        std::function<void()> release;
        ~ReleaseFirst() { release(); }
    } releaseFirst{release};  // before the server stops, which waits for its handlers
    const std::string value(1u << 20, 'v');
    std::vector<RawConnection> large;
    for (int i = 0; i < 24; ++i) {
        RawConnection writer(server.port());
        ASSERT_TRUE(writer.send(echoHead(value.size()) + value));
        large.push_back(std::move(writer));
    }
    {
        std::unique_lock lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate.waiting > 0; }));
    }
    RawConnection small(server.port());
    ASSERT_TRUE(small.send(hello()));
    EXPECT_TRUE(small.readUntil("ok")) << "a small request waits behind large ones";
    release();
    for (auto& writer : large) {
        EXPECT_TRUE(writer.readUntil("\r\n\r\n")) << writer.received();
        EXPECT_EQ(writer.status(), 200);
    }
}

}  // namespace
