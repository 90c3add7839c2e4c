// The service's HTTP server against careless clients and strangers, over real connections on
// loopback with the server's limits made small: where a request head's limit lies, what
// strangers may make it hold, which connections make room at the connection cap, and the
// answers of clients that never read them inside the one budget.
#include <chrono>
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
bool eventually(Predicate done, std::chrono::seconds wait = std::chrono::seconds(30)) {
    for (auto deadline = Clock::now() + wait; Clock::now() < deadline;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A server with one route that answers "ok".
class Server {
public:
    explicit Server(service::HttpLimits limits, bool secret = true) : http_(limits) {
        http_.route("GET", "/hello", 0, [](const service::HttpRequest&, service::HttpReply& reply) { reply.body = "ok"; });
        if (secret) http_.requireSecret(kSecret);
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
    Server server(limits);
    ASSERT_TRUE(server.started());
    // Forty strangers, each with a head of 12 KB begun and never ended: 480 KB and more.
    std::vector<RawConnection> strangers;
    for (int i = 0; i < 40; ++i) {
        RawConnection stranger(server.port());
        ASSERT_TRUE(stranger.send("GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(12000, 'p')));
        strangers.push_back(std::move(stranger));
    }
    ASSERT_TRUE(strangers.front().closedByPeer(std::chrono::seconds(30))) << "the oldest goes first";
    EXPECT_EQ(statusOf(server.port(), hello("Connection: close\r\n")), 200);
    // Those left are the newest, and together hold no more than the bound: at most 21 of 12 KB.
    std::vector<bool> open(strangers.size());
    const bool bounded = eventually([&] {
        std::size_t count = 0;
        for (std::size_t i = 0; i < strangers.size(); ++i) count += (open[i] = !strangers[i].closedByPeer());
        return count <= limits.maxStrangerBytes / 12000;
    });
    EXPECT_TRUE(bounded);
    EXPECT_TRUE(open.back()) << "the newest stays";
    for (std::size_t i = 1; i < open.size(); ++i) EXPECT_TRUE(!open[i - 1] || open[i]) << "one older than " << i << " is open";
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

}  // namespace
