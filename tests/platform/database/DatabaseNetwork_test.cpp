// The database over loopback when things go wrong: the service down at start, gone and back
// mid-session, answering slowly, reads nobody answers, and hostile input on both sides of the
// connection.
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/database/Database.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "service/DatabaseService.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "support/DatabaseNetworkFixture.hpp"
#include "support/RawConnection.hpp"

using nlohmann::json;
using namespace platform::database;
using namespace service;

namespace {

class DatabaseNetworkTest : public testsupport::DatabaseNetworkFixture {};

TEST_F(DatabaseNetworkTest, ServiceDownAtStartThenWritesGoOutInOrderAndObserversGetTheCurrentValue) {
    int port = unusedPort();
    auto server = DatabaseServer::create();
    useService(port, server, 0.5);
    auto& db = Database::database();
    std::vector<std::string> seen;
    auto handle = db.reference("Chat/1_2/Messages").observe(DataEventType::childAdded, [&](const DataSnapshot& s) {
        seen.push_back(s.value().get<std::string>());
    });
    std::vector<std::string> sent;
    for (int i = 0; i < 5; ++i) {
        sent.push_back("message " + std::to_string(i));
        db.reference("Chat/1_2/Messages").childByAutoId().setValue(sent.back());
    }
    // A read that nobody answers is cancelled.
    std::optional<DatabaseError> readError;
    db.reference("Users/7").observeSingleEvent(DataEventType::value, [](const DataSnapshot&) { ADD_FAILURE(); },
                                               [&](const DatabaseError& e) { readError = e; });
    runUntil([&] { return readError.has_value(); }, 30);
    EXPECT_EQ(readError->code, DatabaseError::Code::disconnected);
    EXPECT_EQ(seen, sent) << "the client's own writes are seen at once";

    server->connect()->reference("Users/7/status").setValue("Online");  // already there when it comes up
    startService(server, port);
    settle();
    EXPECT_EQ(seen, sent) << "every write, once, in the order written";
    auto status = DatabaseTestHooks::dump(*server, "Users/7/status");
    EXPECT_EQ(status, "Online");
}

// A process may set the network library up after its first screen: the client takes writes,
// a read and an observer at once (the observer hears the local writes then), sends nothing
// before the set-up, and after it everything as
// it would have gone, each write once and in order, each completion once; a flush (somebody
// waits) sets the library up. (It is set up once per process: in a process of its own, as ctest
// runs each case, this takes the deferred way; after other cases the usual one, same outcome.)
TEST_F(DatabaseNetworkTest, WritesReadsAndObserversMadeBeforeADeferredSetUpGoOutAfterItInOrder) {
    auto server = DatabaseServer::create();
    const int port = startService(server);
    platform::foundation::URLSession::deferLibrarySetUp();
    useService(port, server);
    const bool deferred = !platform::foundation::URLSession::prepareLibrary();
    auto& db = Database::database();
    std::vector<std::string> seen;
    auto handle = db.reference("Chat/1_2/Messages").observe(DataEventType::childAdded, [&](const DataSnapshot& s) {
        seen.push_back(s.value().get<std::string>());
    });
    std::vector<std::string> sent;
    std::vector<int> completed;
    for (int i = 0; i < 3; ++i) {
        sent.push_back("message " + std::to_string(i));
        db.reference("Chat/1_2/Messages").childByAutoId().setValue(
            sent.back(), [&, i](const std::optional<DatabaseError>& e, const DatabaseReference&) {
                EXPECT_FALSE(e.has_value());
                completed.push_back(i);
            });
    }
    std::vector<json> read;
    db.reference("Chat/1_2/Messages").observeSingleEvent(DataEventType::value, [&](const DataSnapshot& s) {
        read.push_back(s.value());
    });
    runUntilIdle();
    if (deferred) {
        EXPECT_TRUE(DatabaseTestHooks::dump(*server).is_null()) << "nothing leaves before the set-up";
        EXPECT_TRUE(completed.empty() && read.empty());
        EXPECT_EQ(seen, sent) << "the observer is told of its own writes at once, before they leave";
    }
    std::string problem;
    EXPECT_TRUE(Database::flush(30, &problem)) << problem;
    settle();
    EXPECT_EQ(seen, sent) << "every write, once, in the order written";
    EXPECT_EQ(completed, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].size(), 3u);
}

// The process ending while the service is down: what it could not deliver is said as it is.
TEST_F(DatabaseNetworkTest, AFlushThatGivesUpSaysHowManyWritesWereNotDeliveredAndWhy) {
    int port = unusedPort();
    useService(port, DatabaseServer::create());
    auto& db = Database::database();
    for (int i = 0; i < 3; ++i) db.reference("Users/7/n" + std::to_string(i)).setValue(i);
    db.reference("Users/7").observeSingleEvent(DataEventType::value, [](const DataSnapshot&) {});  // a read counts not
    std::string problem;
    bool flushed = true;
    runUntil([&] {
        flushed = Database::flush(0.05, &problem);
        return problem.find("cannot be reached") != std::string::npos;
    });
    EXPECT_FALSE(flushed);
    EXPECT_EQ(problem.rfind("3 writes were not delivered to the realtime database at " + options_.link +
                                ": the service cannot be reached (",
                            0),
              0u)
        << problem;
}

TEST_F(DatabaseNetworkTest, ServiceRestartedMidSessionLosesNoWriteAndRepeatsNoEvent) {
    auto file = dataFolder() / "service.json";
    auto server = DatabaseServer::open(file);
    int port = startService(server);
    useService(port, server);
    auto& alice = Database::database();
    auto bob = device();
    std::vector<std::string> atBob;
    std::vector<json> statusAtBob;
    auto messages = bob->reference("Chat/1_2/Messages").observe(DataEventType::childAdded, [&](const DataSnapshot& s) {
        atBob.push_back(s.value()["message"].get<std::string>());
    });
    auto status = bob->reference("Users/1/status").observe(DataEventType::value, [&](const DataSnapshot& s) {
        statusAtBob.push_back(s.value());
    });
    settle();
    alice.reference("Users/1/status").setValue("Online");
    std::vector<std::string> sent;
    auto send = [&](int i) {
        sent.push_back("m" + std::to_string(i));
        alice.reference("Chat/1_2/Messages").childByAutoId().setValue(json{{"message", sent.back()}});
    };
    for (int i = 0; i < 5; ++i) send(i);
    settle();
    EXPECT_EQ(atBob, sent);

    // The service goes, and its process with it (the tree reaches its file).
    stopService();
    server->flush();
    DatabaseTestHooks::useHostedServer(options_, nullptr);
    server.reset();
    for (int i = 5; i < 10; ++i) send(i);
    std::optional<std::optional<DatabaseError>> lastWrite;
    alice.reference("Users/1/status").setValue("Offline", [&](const std::optional<DatabaseError>& e, const DatabaseReference&) {
        lastWrite = e;
    });
    runUntilIdle();
    EXPECT_FALSE(lastWrite.has_value()) << "a write is answered only once the service has it";

    server = DatabaseServer::open(file);
    DatabaseTestHooks::useHostedServer(options_, server);
    startService(server, port);
    settle();
    ASSERT_TRUE(lastWrite.has_value());
    EXPECT_FALSE(lastWrite->has_value());
    EXPECT_EQ(atBob, sent) << "nothing lost, nothing twice, in order";
    EXPECT_EQ(statusAtBob, (std::vector<json>{nullptr, "Online", "Offline"}));
    EXPECT_EQ(DatabaseTestHooks::dump(*server, "Chat/1_2/Messages").size(), 10u);
}

TEST_F(DatabaseNetworkTest, ServiceAnsweringSlowlyDeliversEverythingOnceInOrderAndReadsGiveUpOnTime) {
    // Every request waits a little before it is served; those for "Slow/never" wait until the
    // gate opens (at the latest when the test ends, before the service stops).
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        void letThrough() {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            changed.notify_all();
        }
    };
    auto gate = std::make_shared<Gate>();
    struct OpenAtEnd {
        std::shared_ptr<Gate> gate;
        ~OpenAtEnd() { gate->letThrough(); }
    } openAtEnd{gate};
    auto server = DatabaseServer::create();
    service_ = std::make_unique<DatabaseService>(server);
    service_->http().beforeEachRequest([gate](const HttpRequest& req) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (req.path == "/Slow/never.json") {
            std::unique_lock lock(gate->mutex);
            gate->changed.wait(lock, [&] { return gate->open; });
        }
    });
    ASSERT_TRUE(service_->start());
    useService(service_->port(), server);
    auto& alice = Database::database();
    auto bob = device();
    options_.readTimeoutSeconds = 0.3;  // only this device's reads are impatient
    auto carol = device();

    // Bob's streams are still opening while Alice writes.
    std::vector<std::string> atBob;
    std::vector<json> statusAtBob;
    auto messages = bob->reference("Chat/1_2/Messages").observe(DataEventType::childAdded, [&](const DataSnapshot& s) {
        atBob.push_back(s.value()["message"].get<std::string>());
    });
    auto status = bob->reference("Users/1/status").observe(DataEventType::value, [&](const DataSnapshot& s) {
        statusAtBob.push_back(s.value());
    });
    std::vector<std::string> sent;
    for (int i = 0; i < 10; ++i) {
        sent.push_back("m" + std::to_string(i));
        alice.reference("Chat/1_2/Messages").childByAutoId().setValue(json{{"message", sent.back()}});
        if (i == 3) alice.reference("Users/1/status").setValue("Online");
        if (i == 7) alice.reference("Users/1/status").setValue("Offline");
    }
    // A read within its time-out waits for the slow answer, which comes after the writes before it.
    std::optional<json> read;
    alice.reference("Users/1/status").observeSingleEvent(DataEventType::value, [&](const DataSnapshot& s) { read = s.value(); },
                                                         [](const DatabaseError&) { ADD_FAILURE(); });

    // Carol's reads give up after their time-out: one the service never answers, and one waiting
    // behind a write the service holds; the write itself is not lost.
    std::vector<DatabaseError> carolErrors;
    auto failed = [&](const DatabaseError& e) { carolErrors.push_back(e); };
    carol->reference("Slow/never").observeSingleEvent(DataEventType::value, [](const DataSnapshot&) { ADD_FAILURE(); }, failed);
    ASSERT_TRUE(runUntil([&] { return carolErrors.size() == 1; }, 30));
    std::optional<std::optional<DatabaseError>> heldWrite;
    carol->reference("Slow/never").setValue("late", [&](const std::optional<DatabaseError>& e, const DatabaseReference&) {
        heldWrite = e;
    });
    carol->reference("Users/1/status").observeSingleEvent(DataEventType::value, [](const DataSnapshot&) { ADD_FAILURE(); }, failed);
    ASSERT_TRUE(runUntil([&] { return carolErrors.size() == 2; }, 30));
    for (const auto& error : carolErrors) EXPECT_EQ(error.code, DatabaseError::Code::disconnected);
    EXPECT_FALSE(heldWrite.has_value()) << "the write still waits for the service";

    gate->letThrough();
    settle();
    ASSERT_TRUE(heldWrite.has_value());
    EXPECT_FALSE(heldWrite->has_value());
    EXPECT_EQ(DatabaseTestHooks::dump(*server, "Slow/never"), "late");
    EXPECT_EQ(read, "Offline");
    EXPECT_EQ(atBob, sent) << "every message once, in the order written";
    // Bob's status stream may have opened after a write: what he saw is a tail of the history, each once.
    const std::vector<json> history{nullptr, "Online", "Offline"};
    ASSERT_FALSE(statusAtBob.empty());
    ASSERT_LE(statusAtBob.size(), history.size());
    EXPECT_TRUE(std::equal(statusAtBob.rbegin(), statusAtBob.rend(), history.rbegin())) << json(statusAtBob).dump();
    EXPECT_EQ(DatabaseTestHooks::dump(*server, "Chat/1_2/Messages").size(), sent.size());
}

TEST_F(DatabaseNetworkTest, TheServiceRefusesBadRequestsWithAnErrorAndKeepsServing) {
    auto server = DatabaseServer::create();
    int port = startService(server);
    httplib::Client http("127.0.0.1", port);
    struct Case {
        const char* what;
        std::string method, path, body;
        int status;
    };
    std::string deep(200, '[');
    deep += std::string(200, ']');
    std::vector<Case> cases = {
        {"bad JSON", "PUT", "/Users/7.json", "{\"name\": ", 400},
        {"text that is not UTF-8", "PUT", "/Users/7.json", "{\"name\": \"\xff\xfe\"}", 400},
        {"deeply nested", "PUT", "/Users/7.json", deep, 400},
        {"a bad key in the value", "PUT", "/Users/7.json", "{\"a.b\": 1}", 400},
        {"a bad key in the path", "PUT", "/Users/a$b.json", "1", 400},
        {"a file, not a location", "GET", "/../../etc/passwd", "", 400},
        {"a location up the tree", "GET", "/Users/../../etc/passwd.json", "", 400},
        {"no document suffix", "PUT", "/Users/7", "1", 400},
        {"an update that is not an object", "PATCH", "/Users/7.json", "1", 400},
    };
    for (const auto& c : cases) {
        httplib::Result result = c.method == "PUT"     ? http.Put(c.path.c_str(), c.body, "application/json")
                                 : c.method == "PATCH" ? http.Patch(c.path.c_str(), c.body, "application/json")
                                                       : http.Get(c.path.c_str());
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what;
        auto reply = json::parse(result->body, nullptr, false);
        EXPECT_TRUE(reply.is_object() && reply.contains("error")) << c.what << ": " << result->body;
    }
    EXPECT_TRUE(DatabaseTestHooks::dump(*server).is_null());

    // And serves good ones as before: set, update, push with a generated key, read, delete.
    auto put = http.Put("/Users/7.json", R"({"name": "Ada", "time_stamp": {".sv": "timestamp"}})", "application/json");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 200);
    auto patch = http.Patch("/Users/7.json", R"({"status": "Online", "dog/name": "Rex"})", "application/json");
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->status, 200);
    auto post = http.Post("/Chat/1_2/Messages.json", R"({"message": "hi"})", "application/json");
    ASSERT_TRUE(post);
    auto key = json::parse(post->body).at("name").get<std::string>();
    auto get = http.Get("/Users/7.json");
    ASSERT_TRUE(get);
    auto user = json::parse(get->body);
    EXPECT_EQ(user["name"], "Ada");
    EXPECT_EQ(user["status"], "Online");
    EXPECT_EQ(user["dog"]["name"], "Rex");
    EXPECT_TRUE(user["time_stamp"].is_number());
    EXPECT_EQ(DatabaseTestHooks::dump(*server, "Chat/1_2/Messages/" + key + "/message"), "hi");
    auto del = http.Delete("/Users/7.json");
    ASSERT_TRUE(del);
    EXPECT_TRUE(DatabaseTestHooks::dump(*server, "Users").is_null());

    // Only loopback.
    DatabaseService outside(server);
    EXPECT_FALSE(outside.start("0.0.0.0", 0));
}

TEST_F(DatabaseNetworkTest, ALongValueIsToldInStepsAndAClientThatGoesMidwayHearsNoMore) {
    // A long value (over a megabyte: checked off main) is told a step at a time on main, with
    // other work running between the steps; the client goes after the first step, and nothing
    // more of it is told.
    auto server = DatabaseServer::create();
    json many = json::object();
    for (int i = 0; i < 5000; ++i) many["m" + std::to_string(100000 + i)] = std::string(240, 'x') + std::to_string(i);
    DatabaseTestHooks::connectAnotherDevice(server)->reference("Long").setValue(many);
    useService(startService(server), server);
    ASSERT_EQ(DatabaseTestHooks::dump(*server, "Long").size(), 5000u);
    std::size_t told = 0;
    std::optional<std::size_t> toldBetweenSteps;
    std::optional<DatabaseHandle> handle;
    handle = Database::database().reference("Long").observe(DataEventType::childAdded, [&](const DataSnapshot&) {
        if (++told > 1) return;
        platform::runtime::RunLoop::main().post([&] {
            toldBetweenSteps = told;
            handle.reset();
            DatabaseTestHooks::resetProcessDatabase();
        });
    });
    runUntil([&] { return toldBetweenSteps.has_value(); }, 30);
    runUntilIdle();
    ASSERT_TRUE(toldBetweenSteps.has_value());
    EXPECT_GT(*toldBetweenSteps, 0u);
    EXPECT_LT(*toldBetweenSteps, 5000u);
    EXPECT_EQ(told, *toldBetweenSteps);
}

TEST_F(DatabaseNetworkTest, OnlyAddressesOfThisMachineAreListenedOn) {
    // The address a host resolves to counts, not how its name begins.
    struct Case {
        const char* host;
        bool loopback;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true},  {"127.8.9.10", true}, {"localhost", true}, {"::1", true}, {"::ffff:127.0.0.1", true},
        {"0.0.0.0", false},   {"0", false},         {"::", false},       {"::ffff:0.0.0.0", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
    DatabaseService outside(DatabaseServer::create());
    EXPECT_FALSE(outside.start("0", 0));
    DatabaseService inside(DatabaseServer::create());
    EXPECT_TRUE(inside.start("localhost", 0));
}

TEST_F(DatabaseNetworkTest, AWriteAndTheWholeTreeHaveACap) {
    auto server = DatabaseServer::create();
    DatabaseServiceOptions options;
    options.maxWriteBytes = 4096;
    options.maxTreeBytes = 10000;
    service_ = std::make_unique<DatabaseService>(server, options);
    ASSERT_TRUE(service_->start());
    httplib::Client http("127.0.0.1", service_->port());
    auto refusal = [](const httplib::Result& result) {
        auto reply = result ? json::parse(result->body, nullptr, false) : json();
        return reply.is_object() ? reply.value("error", "") : std::string();
    };

    auto big = http.Put("/Big.json", json(std::string(5000, 'x')).dump(), "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_NE(refusal(big).find("4096"), std::string::npos) << big->body;

    const std::string kilobyte = json(std::string(1000, 'x')).dump();
    int written = 0;
    std::string full;
    for (; written < 20; ++written) {
        auto put = http.Put(("/Users/" + std::to_string(written) + ".json").c_str(), kilobyte, "application/json");
        ASSERT_TRUE(put);
        if (put->status == 200) continue;
        EXPECT_EQ(put->status, 400);
        full = refusal(put);
        break;
    }
    EXPECT_GE(written, 8);
    EXPECT_LT(written, 11);
    EXPECT_NE(full.find("full"), std::string::npos) << full;
    EXPECT_EQ(DatabaseTestHooks::dump(*server, "Users").size(), static_cast<std::size_t>(written));
    // An update that would not fit writes none of its children.
    auto patch = http.Patch("/Users.json", json{{"a", std::string(1000, 'x')}, {"b", std::string(1000, 'x')}}.dump(),
                            "application/json");
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->status, 400);
    EXPECT_FALSE(DatabaseTestHooks::dump(*server, "Users").contains("a"));
    // What is removed makes room again.
    ASSERT_TRUE(http.Delete("/Users/0.json"));
    auto again = http.Put("/Users/0.json", kilobyte, "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}

TEST_F(DatabaseNetworkTest, AnUpdateIsStreamedAsOnePatchAndObserversSeeItsResult) {
    auto server = DatabaseServer::create();
    int port = startService(server);
    useService(port, server);
    std::vector<json> atSeven;
    auto handle = Database::database().reference("Users/7").observe(DataEventType::value, [&](const DataSnapshot& s) {
        atSeven.push_back(s.value());
    });
    testsupport::RawConnection stream(port);
    ASSERT_TRUE(stream.send("GET /Users.json HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n"));
    ASSERT_TRUE(stream.readUntil("event: put"));
    settle();

    httplib::Client http("127.0.0.1", port);
    auto patch = http.Patch("/Users/7.json", R"({"status": "Online", "dog/name": "Rex"})", "application/json");
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->status, 200);
    auto marker = service_->broadcastKeepAlive();
    ASSERT_TRUE(stream.readUntil("id: " + std::to_string(marker)));
    const std::string& text = stream.received();
    auto first = text.find("event: patch");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("event: patch", first + 1), std::string::npos) << "one event for the one update";
    EXPECT_EQ(text.find("event: put", text.find("event: put") + 1), std::string::npos) << "no put besides the first";
    auto data = text.find("data: ", first) + 6;
    EXPECT_EQ(json::parse(text.substr(data, text.find('\n', data) - data)),
              json::parse(R"({"path": "/7", "data": {"status": "Online", "dog/name": "Rex"}})"));

    settle();
    ASSERT_FALSE(atSeven.empty());
    EXPECT_EQ(atSeven.back(), json::parse(R"({"status": "Online", "dog": {"name": "Rex"}})"));
}

// Small writes are done on the service's reading thread unless they write over a large value,
// which goes to a worker; either way the stream's events carry the same text, and as their id
// the write's number.
TEST_F(DatabaseNetworkTest, SmallWritesOverSmallAndLargeValuesStreamTheSameEvents) {
    auto server = DatabaseServer::create();
    int port = startService(server);
    json large = json::object();
    for (int i = 0; i < 3000; ++i) large["k" + std::to_string(i)] = i;
    httplib::Client http("127.0.0.1", port);
    ASSERT_TRUE(http.Put("/Things/large.json", large.dump(), "application/json"));
    testsupport::RawConnection stream(port);
    ASSERT_TRUE(stream.send("GET /Things.json HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n"));
    ASSERT_TRUE(stream.readUntil("\"path\":\"/\"}\n\n"));

    struct Case {
        const char* method;
        const char* target;
        const char* body;
        const char* type;
        const char* data;
    };
    const Case cases[] = {
        {"PUT", "/Things/small.json", R"({"a":1})", "put", "{\"data\":{\"a\":1},\"path\":\"/small\"}"},
        {"PUT", "/Things/large.json", R"("gone")", "put", "{\"data\":\"gone\",\"path\":\"/large\"}"},
        {"PATCH", "/Things.json", R"({"small/b":"\u00e9"})", "patch", "{\"data\":{\"small/b\":\"\u00e9\"},\"path\":\"/\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        httplib::Request request;
        request.method = c.method;
        request.path = c.target;
        request.body = c.body;
        request.set_header("Content-Type", "application/json");
        auto reply = http.send(request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200) << reply->body;
        const std::string event = std::string("event: ") + c.type + "\nid: " + reply->get_header_value("X-Write-Number") +
                                  "\ndata: " + c.data + "\n\n";
        ASSERT_TRUE(stream.readUntil(event)) << stream.received();
    }
    auto all = http.Get("/Things.json");
    ASSERT_TRUE(all);
    EXPECT_EQ(json::parse(all->body), json::parse(R"({"small": {"a": 1, "b": "\u00e9"}, "large": "gone"})"));
}

TEST_F(DatabaseNetworkTest, AServiceWithASecretServesOnlyClientsThatSendIt) {
    auto server = DatabaseServer::create();
    DatabaseServiceOptions secured;
    secured.secret = "open sesame";
    service_ = std::make_unique<DatabaseService>(server, secured);
    ASSERT_TRUE(service_->start());
    useService(service_->port(), server);

    options_.auth = "a guess";
    auto intruder = device();
    std::optional<std::optional<DatabaseError>> written;
    intruder->reference("Users/7").setValue("mine", [&](const std::optional<DatabaseError>& e, const DatabaseReference&) {
        written = e;
    });
    std::optional<DatabaseError> cancelled;
    auto watching = intruder->reference("Users").observe(DataEventType::value, [](const DataSnapshot&) { ADD_FAILURE(); },
                                                         [&](const DatabaseError& e) { cancelled = e; });
    ASSERT_TRUE(runUntil([&] { return written.has_value() && cancelled.has_value(); }, 30));
    ASSERT_TRUE(written->has_value());
    EXPECT_EQ((*written)->code, DatabaseError::Code::permissionDenied);
    EXPECT_EQ(cancelled->code, DatabaseError::Code::permissionDenied);
    EXPECT_TRUE(DatabaseTestHooks::dump(*server).is_null());

    options_.auth = "open sesame";
    auto member = device();
    std::vector<json> seen;
    auto handle = member->reference("Users/7").observe(DataEventType::value, [&](const DataSnapshot& s) { seen.push_back(s.value()); });
    member->reference("Users/7").setValue("Ada");
    ASSERT_TRUE(runUntil([&] { return !seen.empty() && seen.back() == "Ada"; }, 30));
}

TEST_F(DatabaseNetworkTest, BadStreamEventsAreLeftOutNeverACrash) {
    // A service that speaks the protocol badly: garbage first, then one good event.
    httplib::Server fake;
    fake.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/event-stream", [sent = false](std::size_t, httplib::DataSink& sink) mutable {
            if (!sent) {
                std::string text = "event: put\ndata: {not json\n\n"
                                   "event: put\ndata: {\"path\": \"/a.b\", \"data\": 1}\n\n"
                                   "event: put\ndata: {\"path\": \"/\", \"data\": \"\xff\"}\n\n"
                                   "event: put\ndata: [1, 2]\n\n"
                                   "event: put\ndata: {\"path\": \"/\", \"data\": {\"ok\": true}}\n\n";
                sink.write(text.data(), text.size());
                sent = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        });
    });
    int port = fake.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { fake.listen_after_bind(); });
    platform::runtime::LogCapture log;
    useService(port, nullptr);
    std::vector<json> seen;
    auto handle = Database::database().reference("X").observe(DataEventType::value, [&](const DataSnapshot& s) { seen.push_back(s.value()); });
    runUntil([&] { return !seen.empty(); }, 30);
    EXPECT_EQ(seen, (std::vector<json>{{{"ok", true}}}));
    EXPECT_TRUE(log.contains("Database error -> "));
    handle.reset();
    DatabaseTestHooks::resetProcessDatabase();
    fake.stop();
    thread.join();
}

// An observer may be released on another thread and its client destroyed on main right
// after, before main turns: the stream's end, posted to main, must not reach the client's
// network, which has gone meanwhile.
TEST_F(DatabaseNetworkTest, AClientDestroyedRightAfterAnObserverWasReleasedOffMainEndsCleanly) {
    auto server = DatabaseServer::create();
    options_.link = "http://127.0.0.1:" + std::to_string(startService(server)) + "/";
    auto client = Database::connect(options_);
    int told = 0;
    auto handle = client->reference("Users/7").observe(DataEventType::value, [&](const DataSnapshot&) { ++told; });
    runUntil([&] { return told == 1; }, 30);
    std::thread([released = std::move(handle)]() mutable { auto gone = std::move(released); }).join();
    client.reset();
    runUntilIdle();
    EXPECT_EQ(told, 1);
}

// A write is echoed unless the client asks for no echo ("print=silent": 204, nothing else), and
// each answer carries the service's number for the write, counting up; a stream opened after
// them starts with its value, whose id is the count they reached.
TEST_F(DatabaseNetworkTest, WritesAreEchoedUnlessAskedNotToAndEachAnswerCarriesItsNumber) {
    auto server = DatabaseServer::create();
    const int port = startService(server);
    httplib::Client http("127.0.0.1", port);
    struct Case {
        const char* method;
        const char* path;
        const char* body;
        int status;
        const char* echo;  // nullptr: the answer names the new key
    };
    const Case cases[] = {
        {"PUT", "/Notes/a.json", R"({"t":1})", 200, R"({"t":1})"},
        {"PUT", "/Notes/a.json?print=silent", R"({"t":2})", 204, ""},
        {"PATCH", "/Notes/a.json", R"({"u":3})", 200, R"({"u":3})"},
        {"PATCH", "/Notes/a.json?print=silent", R"({"u":4})", 204, ""},
        {"POST", "/Notes.json", R"("x")", 200, nullptr},
        {"POST", "/Notes.json?print=silent", R"("y")", 204, ""},
        {"DELETE", "/Notes/b.json", "", 200, "null"},
        {"DELETE", "/Notes/b.json?print=silent", "", 204, ""},
    };
    std::uint64_t last = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        req.body = c.body;
        req.set_header("Content-Type", "application/json");
        auto res = http.send(req);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.echo) EXPECT_EQ(res->body, c.echo);
        else EXPECT_NE(res->body.find("\"name\""), std::string::npos) << res->body;
        ASSERT_TRUE(res->has_header("X-Write-Number"));
        const std::uint64_t number = std::stoull(res->get_header_value("X-Write-Number"));
        EXPECT_GT(number, last);
        last = number;
    }
    EXPECT_EQ(DatabaseTestHooks::dump(*server, "Notes/a"), (json{{"t", 2}, {"u", 4}}));

    // A refused write takes no number.
    auto refused = http.Put("/Notes/a.json", "{bad", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_FALSE(refused->has_header("X-Write-Number"));

    std::string stream;
    httplib::Client reader("127.0.0.1", port);
    reader.Get("/Notes.json", httplib::Headers{{"Accept", "text/event-stream"}}, [&](const char* data, std::size_t size) {
        stream.append(data, size);
        return stream.find("\n\n") == std::string::npos;
    });
    ASSERT_EQ(stream.rfind("event: put\nid: ", 0), 0u) << stream;
    EXPECT_EQ(std::stoull(stream.substr(15)), last) << stream;
}

// Writes from several connections at once, done on the service's reading thread and its workers:
// each write's event carries the write's number as its id and the events come in the order of
// their ids, so an event of id k comes after the events of every write numbered up to k. A
// write that changes nothing takes a number and sends no event; the next event passes it.
TEST_F(DatabaseNetworkTest, EachStreamEventCarriesTheCountAndComesAfterEveryWriteItPasses) {
    auto server = DatabaseServer::create();
    const int port = startService(server);
    testsupport::RawConnection stream(port);
    ASSERT_TRUE(stream.send("GET /Place.json HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n"));
    ASSERT_TRUE(stream.readUntil("\"path\":\"/\"}\n\n"));

    std::mutex mutex;
    std::vector<std::uint64_t> numbers;  // of the writes that changed the place
    auto put = [port](const std::string& path, const json& value) -> std::uint64_t {
        auto res = httplib::Client("127.0.0.1", port).Put(path, value.dump(), "application/json");
        return res && res->status == 200 ? std::stoull(res->get_header_value("X-Write-Number")) : 0;
    };
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 30; ++i) {
                // A long value now and then is written on a worker, not the reading thread.
                const json value = std::to_string(w) + "." + std::to_string(i) + std::string(i % 10 == 0 ? 70000 : 0, '.');
                const auto number = put("/Place/" + std::to_string(i % 3) + ".json", value);
                std::lock_guard lock(mutex);
                numbers.push_back(number);
            }
        });
    for (auto& writer : writers) writer.join();
    const std::uint64_t unchanged = put("/Place/0.json", DatabaseTestHooks::dump(*server, "Place/0"));
    const std::uint64_t last = put("/Place/last.json", "last");
    ASSERT_TRUE(stream.readUntil("\"last\""));
    EXPECT_GT(last, unchanged);

    // Each event's id, in the order the stream sent them (one event per chunk).
    std::vector<std::uint64_t> ids;
    const std::string& text = stream.received();
    for (auto at = text.find("event: put\n"); at != std::string::npos; at = text.find("event: put\n", at + 1)) {
        ASSERT_EQ(text.compare(at + 11, 4, "id: "), 0) << text.substr(at, 80);
        ids.push_back(std::stoull(text.substr(at + 15)));
    }
    ASSERT_FALSE(ids.empty());
    const std::uint64_t first = ids.front();  // the stream's first value
    ids.erase(ids.begin());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()) && std::adjacent_find(ids.begin(), ids.end()) == ids.end());
    numbers.push_back(last);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(ids, numbers) << "one event per write that changed the place, carrying its number";
    EXPECT_LT(first, numbers.front());
}

}  // namespace

