// A client's own writes over the network are seen by its observers at once, as the embedded
// client sees them, whether the service is up or down; the service's answer confirms them
// without a second event, or takes back a write it refused.
#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/database/ServerValue.hpp"
#include "support/DatabaseNetworkFixture.hpp"

using nlohmann::json;
using namespace platform::database;

namespace {

// Observers above, at and below the locations written, each event noted as one line.
class Watcher {
public:
    explicit Watcher(Database& client) {
        watchValue(client.reference("Users"));
        watchValue(client.reference("Users/7"));
        watchValue(client.reference("Users/7/status"));
        watchValue(client.reference("Users/7/time_stamp"));
        auto messages = client.reference("Chat/1_2/Messages");
        watchChildren(messages, "");
        watchChildren(messages.queryOrdered("timestamp"), "by timestamp ");
    }
    std::vector<std::string> log;

private:
    void note(std::string line, const DataSnapshot& s) { log.push_back(line + " " + s.key() + " " + s.value().dump()); }
    void watchValue(const DatabaseQuery& query) {
        handles_.push_back(query.observe(DataEventType::value, [this](const DataSnapshot& s) { note("value", s); }));
    }
    void watchChildren(const DatabaseQuery& query, const std::string& how) {
        const std::pair<DataEventType, const char*> kinds[] = {
            {DataEventType::childAdded, "added"}, {DataEventType::childChanged, "changed"}, {DataEventType::childRemoved, "removed"}};
        for (auto [type, name] : kinds)
            handles_.push_back(query.observe(type, [this, line = how + name](const DataSnapshot& s) { note(line, s); }));
    }
    std::vector<DatabaseHandle> handles_;
};

const json kStart = json::parse(R"({
    "Users": {"7": {"name": "Ada", "status": "Online"}},
    "Chat": {"1_2": {"Messages": {"a": {"text": "hi", "timestamp": 5}}}}})");

// Writes below, at and above observed locations, one changing nothing, one removing what is not
// there, a server time, and a whole list replaced (ordered by "timestamp", "d" comes before "c").
void writeAll(Database& client) {
    const std::pair<const char*, json> writes[] = {
        {"Users/7/status", "Offline"},
        {"Chat/1_2/Messages/b", {{"text", "second"}, {"timestamp", 3}}},
        {"Chat/1_2/Messages/a/text", "edited"},
        {"Users/7", {{"name", "Ada"}, {"status", "Away"}}},
        {"Chat/1_2/Messages/zz", nullptr},
        {"Users/7/name", "Ada"},
        {"Users/7/time_stamp", ServerValue::timestamp()},
        {"Chat/1_2/Messages",
         {{"a", {{"text", "edited"}, {"timestamp", 5}}}, {"c", {{"text", "third"}, {"timestamp", 2}}}, {"d", {{"text", "fourth"}, {"timestamp", 1}}}}},
    };
    for (const auto& [path, value] : writes) client.reference(path).setValue(value);
}

class LocalEchoTest : public testsupport::DatabaseNetworkFixture {
protected:
    // What the embedded client sees of writeAll() and of its reads.
    std::vector<std::string> embeddedEvents() {
        auto server = DatabaseServer::create();
        server->connect()->reference("").setValue(kStart);
        auto client = server->connect();
        Watcher watcher(*client);
        runUntilIdle();
        watcher.log.clear();
        writeAll(*client);
        readInto(*client, watcher.log);
        runUntilIdle();
        expectedTree_ = DatabaseTestHooks::dump(*server);
        return watcher.log;
    }
    void readInto(Database& client, std::vector<std::string>& log) {
        for (const char* path : {"Users/7/status", "Users/7", "Chat/1_2/Messages/c"})
            client.reference(path).observeSingleEvent(DataEventType::value, [&log, path](const DataSnapshot& s) {
                log.push_back(std::string("read ") + path + " " + s.value().dump());
            });
    }
    json expectedTree_;
};

TEST_F(LocalEchoTest, OwnWritesAreSeenAtOnceAsTheEmbeddedClientSeesThemAndTheServiceAddsNoEvent) {
    const auto expected = embeddedEvents();
    for (bool serviceDown : {false, true}) {
        SCOPED_TRACE(serviceDown ? "service down" : "service up");
        auto server = DatabaseServer::create();
        server->connect()->reference("").setValue(kStart);
        const int port = startService(server);
        useService(port, server);
        auto other = device();
        std::vector<std::string> addedAtOther;
        json atOther;
        auto messages = other->reference("Chat/1_2/Messages");
        auto added = messages.observe(DataEventType::childAdded, [&](const DataSnapshot& s) { addedAtOther.push_back(s.key()); });
        auto value = messages.observe(DataEventType::value, [&](const DataSnapshot& s) { atOther = s.value(); });
        Watcher watcher(Database::database());
        settle();
        watcher.log.clear();
        if (serviceDown) stopService();

        writeAll(Database::database());
        readInto(Database::database(), watcher.log);
        runUntilIdle();
        EXPECT_EQ(watcher.log, expected);

        if (serviceDown) startService(server, port);
        settle();
        EXPECT_EQ(watcher.log, expected) << "the service's answers and its stream's events repeat nothing";
        EXPECT_EQ(DatabaseTestHooks::dump(*server), expectedTree_);
        // The other client saw the writes in order (perhaps not each, had its stream come back
        // after some), each child once.
        EXPECT_EQ(atOther, expectedTree_["Chat"]["1_2"]["Messages"]);
        EXPECT_TRUE(std::is_sorted(addedAtOther.begin(), addedAtOther.end()) &&
                    std::adjacent_find(addedAtOther.begin(), addedAtOther.end()) == addedAtOther.end())
            << json(addedAtOther).dump();

        added.reset();
        value.reset();
        DatabaseTestHooks::resetProcessDatabase();
        devices_.clear();
        stopService();
    }
}

// A write the service refuses (not retried) is taken back: observers hear the value return to
// the service's, and the completion says why; the writes around it stand.
TEST_F(LocalEchoTest, AWriteTheServiceRefusesIsTakenBackAndItsCompletionSaysWhy) {
    struct Case {
        const char* what;
        service::DatabaseServiceOptions options;
        json refused;
        const char* error;
    };
    service::DatabaseServiceOptions small, nearlyFull;
    small.maxWriteBytes = 2048;  // 413
    nearlyFull.maxTreeBytes = 2048;  // 400: the database is full
    const Case cases[] = {
        {"too large a write", small, std::string(3000, 'x'), "2048"},
        {"a full database", nearlyFull, std::string(3000, 'y'), "full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = DatabaseServer::create();
        useService(startService(server, 0, c.options), server);
        auto& client = Database::database();
        std::vector<std::string> log;
        auto note = [&](const char* what) {
            return [&log, what](const DataSnapshot& s) {
                log.push_back(std::string(what) + " " + s.key() + " " + s.value().dump().substr(0, 8));
            };
        };
        auto value = client.reference("Notes/x").observe(DataEventType::value, note("value"));
        auto added = client.reference("Notes").observe(DataEventType::childAdded, note("added"));
        auto removed = client.reference("Notes").observe(DataEventType::childRemoved, note("removed"));
        client.reference("Notes/x").setValue("one");
        settle();
        log.clear();

        std::vector<std::optional<DatabaseError>> answers;
        auto answered = [&](const std::optional<DatabaseError>& e, const DatabaseReference&) { answers.push_back(e); };
        client.reference("Notes/x").setValue(c.refused, answered);
        client.reference("Notes/y").setValue(c.refused, answered);
        ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }, 30));
        client.reference("Notes/z").setValue("three", answered);
        settle();

        // Each location in order (the refusal may come before the second write is made).
        auto at = [&](const std::string& key) {
            std::vector<std::string> lines;
            for (const auto& line : log)
                if (line.find(" " + key + " ") != std::string::npos) lines.push_back(line);
            return lines;
        };
        const std::string big = c.refused.dump().substr(0, 8);
        EXPECT_EQ(at("x"), (std::vector<std::string>{"value x " + big, "value x \"one\""}));
        EXPECT_EQ(at("y"), (std::vector<std::string>{"added y " + big, "removed y " + big}));
        EXPECT_EQ(at("z"), (std::vector<std::string>{"added z \"three\""}));
        ASSERT_EQ(answers.size(), 3u);
        for (int i : {0, 1}) {
            ASSERT_TRUE(answers[i].has_value());
            EXPECT_NE(answers[i]->message.find(c.error), std::string::npos) << answers[i]->message;
        }
        EXPECT_FALSE(answers[2].has_value());
        EXPECT_EQ(DatabaseTestHooks::dump(*server, "Notes"), (json{{"x", "one"}, {"z", "three"}}));

        value.reset();
        added.reset();
        removed.reset();
        DatabaseTestHooks::resetProcessDatabase();
        stopService();
    }
}

// A single read sees the writes made before it and none made after it, as the embedded client's
// (a record written only when a read finds it absent stays possible beside other writes).
TEST_F(LocalEchoTest, AReadSeesTheWritesMadeBeforeItAndNoneMadeAfter) {
    auto server = DatabaseServer::create();
    useService(startService(server), server);
    auto& client = Database::database();
    std::vector<json> reads;
    auto read = [&](const char* path) {
        client.reference(path).observeSingleEvent(DataEventType::value, [&](const DataSnapshot& s) { reads.push_back(s.value()); });
    };
    read("Users/7");
    client.reference("Users/7/device_token").setValue("t7");
    client.reference("Users/8/device_token").setValue("t8");
    read("Users/8");
    settle();
    EXPECT_EQ(reads, (std::vector<json>{nullptr, {{"device_token", "t8"}}}));
}

}  // namespace
