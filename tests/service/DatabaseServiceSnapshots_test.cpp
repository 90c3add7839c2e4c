// The service's readers take snapshots of the tree and write them out after its lock: a reply
// or a stream's first event holds every write made before it was taken and none after, whole,
// while one client writes, others read and the tree is written to its file over and over.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/database/DatabaseServer.hpp"
#include "service/DatabaseService.hpp"
#include "support/Harness.hpp"
#include "support/RawConnection.hpp"

using nlohmann::json;
using platform::database::DatabaseServer;
using service::DatabaseService;

namespace {

std::string entryKey(int i) {
    char key[16];
    std::snprintf(key, sizeof key, "k%05d", i);
    return key;
}

// The body of the answer 200 to one request, sent on a connection of its own that the service
// closes after answering; absent for any other answer. The test's threads share nothing of
// their clients: each is a plain socket (a client library's shared parsing state would put its
// own races beside the service's).
std::optional<std::string> answer(int port, const std::string& method, const std::string& path,
                                  const std::string& body = "") {
    testsupport::RawConnection connection(port);
    if (!connection.send(method + " " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body) ||
        !connection.closedByPeer(std::chrono::seconds(30)) || connection.status() != 200)
        return std::nullopt;
    const std::string& got = connection.received();
    const auto head = got.find("\r\n\r\n");
    if (head == std::string::npos) return std::nullopt;
    return got.substr(head + 4);
}

// The number of entries when `log` holds exactly the first ones, whole; -1 otherwise.
int wholePrefix(const json& log) {
    if (log.is_null()) return 0;
    if (!log.is_object()) return -1;
    int count = 0;
    for (auto it = log.begin(); it != log.end(); ++it, ++count)
        if (it.key() != entryKey(count) || it.value() != "entry " + std::to_string(count) + std::string(40, '.')) return -1;
    return count;
}

TEST(DatabaseServiceSnapshotsTest, ReadersSeeEveryWriteBeforeThemWholeWhileWritesAndCompactionsGoOn) {
    testsupport::TempFolder folder;
    auto server = DatabaseServer::open(folder.path() / "tree.json", "snapshots", DatabaseServer::FilePolicy::refuseWrites);
    ASSERT_TRUE(server);
    DatabaseService service(server);
    ASSERT_TRUE(service.start());
    const int port = service.port();
    // The writer has at most one write in flight: a reader may see it before its answer came.
    constexpr int kEntries = 400;  // past one leaf and one chunk of children

    std::atomic<int> written{0};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kEntries; ++i) {
            const std::string value = json("entry " + std::to_string(i) + std::string(40, '.')).dump();
            if (!answer(port, "PUT", "/Log/" + entryKey(i) + ".json", value)) break;
            written.store(i + 1);
        }
        done.store(true);
    });
    std::thread compactor([&] {
        while (!done.load()) server->flush();
    });

    std::vector<std::string> faults;
    int reads = 0;
    int streams = 0;
    while (!done.load()) {
        const int before = written.load();
        if (reads % 4 == 3) {
            // A stream's first event: the whole value as it was when it opened.
            testsupport::RawConnection stream(port);
            stream.send("GET /Log.json HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n");
            if (!stream.readUntil(",\"path\":\"/\"}\n\n")) {
                faults.push_back("a stream's first event did not come");
                break;
            }
            const std::string& got = stream.received();
            const auto start = got.find("data: ") + 6;
            const json event = json::parse(got.substr(start, got.find("\n\n", start) - start), nullptr, false);
            const int seen = event.is_discarded() ? -1 : wholePrefix(event["data"]);
            if (seen < before || seen > written.load() + 1) faults.push_back("stream: " + std::to_string(seen));
            ++streams;
        } else {
            auto reply = answer(port, "GET", "/Log.json");
            const int seen = reply ? wholePrefix(json::parse(*reply, nullptr, false)) : -1;
            if (seen < before || seen > written.load() + 1) faults.push_back("read: " + std::to_string(seen));
        }
        ++reads;
    }
    writer.join();
    compactor.join();
    EXPECT_EQ(written.load(), kEntries);
    EXPECT_TRUE(faults.empty()) << faults.size() << " readers saw a value no single moment held, the first: " << faults.front();
    EXPECT_GT(reads, 0);
    RecordProperty("reads", reads);
    RecordProperty("streams", streams);

    // And the file holds what the tree holds.
    std::string problem;
    ASSERT_TRUE(server->flush(&problem)) << problem;
    service.stop();
    auto reopened = DatabaseServer::open(folder.path() / "tree.json", "again", DatabaseServer::FilePolicy::refuseWrites);
    DatabaseService again(reopened);
    ASSERT_TRUE(again.start());
    auto reply = answer(again.port(), "GET", "/Log.json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(wholePrefix(json::parse(*reply, nullptr, false)), kEntries);
}

}  // namespace
