// A client's own writes over the network are seen by its observers at once, as the embedded
// client sees them, whether the service is up or down; the service's answer confirms them
// without a second event, or takes back a write it refused; once answered, the echo never hides
// what the stream shows after it.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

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

// Two devices write the same place and the places beside it, through the real service, with no
// keep-alive to clear what a client holds of its own writes: once everything is answered, each
// shows the service's value, whichever way its stream and its answers came.
TEST_F(LocalEchoTest, NeitherDevicesEchoHidesTheServicesValueWithoutAKeepAlive) {
    auto server = DatabaseServer::create();
    service::DatabaseServiceOptions options;
    options.http.keepAliveSeconds = 3600;
    useService(startService(server, 0, options), server);
    auto& anna = Database::database();
    auto bernd = device();
    json atAnna, atBernd;
    auto a = anna.reference("Place").observe(DataEventType::value, [&](const DataSnapshot& s) { atAnna = s.value(); });
    auto b = bernd->reference("Place").observe(DataEventType::value, [&](const DataSnapshot& s) { atBernd = s.value(); });
    settle();
    for (int round = 0; round < 40; ++round) {
        anna.reference("Place/x").setValue("anna " + std::to_string(round));
        bernd->reference("Place/x").setValue("bernd " + std::to_string(round));
        bernd->reference("Place/busy/" + std::to_string(round % 4)).setValue(round);
        anna.reference("Place/near").setValue(round);
        if (round % 8 == 0) runUntilIdle();
    }
    const bool shown = settleWithoutKeepAlive([&] {
        const json held = DatabaseTestHooks::dump(*server, "Place");
        return atAnna == held && atBernd == held;
    });
    EXPECT_TRUE(shown) << "Anna " << atAnna.dump() << ", Bernd " << atBernd.dump() << ", the service "
                       << DatabaseTestHooks::dump(*server, "Place").dump();
}

// A relay on loopback in front of the service, for one client: its event streams flow through
// at once, while the answers on its request connection can be held back, as a slow request
// connection holds them, so that its stream shows what came after its write before its answer.
class AnswerGate {
public:
    explicit AnswerGate(int servicePort) : servicePort_(servicePort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "the relay cannot listen";
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptAll(); });
    }
    ~AnswerGate() {
        stopping_ = true;
        acceptor_.join();
        for (auto& relay : relays_) relay.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // While held, answers wait at the service's side; answerWaiting() tells when one is there.
    void hold(bool held) {
        answerWaiting_ = false;
        held_ = held;
    }
    bool answerWaiting() const { return answerWaiting_; }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return address;
    }
    static bool sendAll(int fd, const char* data, ssize_t size) {
        for (ssize_t sent = 0; sent < size;) {
            const ssize_t n = ::send(fd, data + sent, static_cast<std::size_t>(size - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }
    void acceptAll() {
        while (!stopping_) {
            pollfd listening{listener_, POLLIN, 0};
            if (::poll(&listening, 1, 20) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client >= 0) relays_.emplace_back([this, client] { relay(client); });
        }
    }
    void relay(int client) {
        const int service = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(servicePort_);
        bool open = ::connect(service, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        std::string head;  // of the first request, until it shows whether it opens a stream
        bool stream = false;
        char buffer[1 << 16];
        while (open && !stopping_) {
            // A held answer stays unread at the service's side.
            const bool holding = !stream && held_;
            const bool waiting = holding && answerWaiting_;
            pollfd fds[2] = {{client, POLLIN, 0}, {service, static_cast<short>(waiting ? 0 : POLLIN), 0}};
            if (::poll(fds, 2, 20) <= 0) continue;
            if (fds[0].revents) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                open = n > 0 && sendAll(service, buffer, n);
                if (open && head.find("\r\n\r\n") == std::string::npos) {
                    head.append(buffer, static_cast<std::size_t>(n));
                    stream = head.find("text/event-stream") != std::string::npos;
                }
            }
            if (open && fds[1].revents && holding) {
                answerWaiting_ = true;
            } else if (open && fds[1].revents) {
                const ssize_t n = ::recv(service, buffer, sizeof buffer, 0);
                open = n > 0 && sendAll(client, buffer, n);
            }
        }
        ::close(service);
        ::close(client);
    }

    const int servicePort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false}, held_{false}, answerWaiting_{false};
    std::thread acceptor_;
    std::vector<std::thread> relays_;  // the acceptor's until it has ended
};

// Anna writes the value the place holds already (an unread count of 0), which the service takes
// without an event; Bernd changes it right after, and Anna's stream shows his value before her
// answer is read (her request connection is slow): through the real service, with no
// keep-alive, her answer makes her show Bernd's value at once.
TEST_F(LocalEchoTest, AWriteThatChangedNothingNeverHidesAnotherDevicesValueWithoutAKeepAlive) {
    auto server = DatabaseServer::create();
    service::DatabaseServiceOptions options;
    options.http.keepAliveSeconds = 3600;
    const int port = startService(server, 0, options);
    AnswerGate gate(port);
    useService(gate.port(), server);
    auto& anna = Database::database();
    json atAnna;
    auto a = anna.reference("Place").observe(DataEventType::value, [&](const DataSnapshot& s) { atAnna = s.value(); });
    httplib::Client bernd("127.0.0.1", port);
    ASSERT_TRUE(bernd.Put("/Place.json", R"({"unread": 0, "tick": 0})", "application/json"));
    settle();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        gate.hold(true);
        bool answered = false;
        anna.reference("Place/unread").setValue(atAnna["unread"], [&](const std::optional<DatabaseError>& e, const DatabaseReference&) {
            EXPECT_FALSE(e.has_value());
            answered = true;
        });
        // Taken by the service (its answer waits at the relay), then Bernd's value, which her
        // stream shows (the tick after it says when).
        ASSERT_TRUE(runUntil([&] { return gate.answerWaiting(); }, 30));
        ASSERT_TRUE(bernd.Put("/Place/unread.json", std::to_string(round), "application/json"));
        ASSERT_TRUE(bernd.Put("/Place/tick.json", std::to_string(round), "application/json"));
        ASSERT_TRUE(runUntil([&] { return atAnna["tick"] == round; }, 30));
        EXPECT_NE(atAnna["unread"], round) << "not yet answered: her echo stays";
        gate.hold(false);
        ASSERT_TRUE(runUntil([&] { return answered; }, 30));
        EXPECT_EQ(atAnna, DatabaseTestHooks::dump(*server, "Place")) << "told with her answer";
    }
    a.reset();
    DatabaseTestHooks::resetProcessDatabase();
    runUntilIdle();
}

// A service whose stream and answers the test orders by hand: what the stream sends, and when
// each write is answered (with the service's number for it, or none as a service that numbers
// nothing answers), so that both interleavings of a stream and its request connection are
// reproduced exactly.
class ScriptedService {
public:
    ScriptedService() {
        server_.Get(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/event-stream", [this](std::size_t, httplib::DataSink& sink) {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !stream_.empty() || stopping_; });
                if (stopping_) return false;
                std::string text = std::move(stream_);
                stream_.clear();
                lock.unlock();
                return text.empty() || sink.write(text.data(), text.size());
            });
        });
        server_.Put(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            const std::size_t mine = writes_.size();
            writes_.push_back(req.path + (req.has_param("print") ? " print=" + req.get_param_value("print") : ""));
            changed_.notify_all();
            changed_.wait(lock, [&] { return answers_.size() > mine || stopping_; });
            if (stopping_) return;
            res.status = 204;
            if (answers_[mine]) res.set_header("X-Write-Number", std::to_string(answers_[mine]));
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ScriptedService() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    void send(const std::string& text) {
        std::lock_guard lock(mutex_);
        stream_ += text;
        changed_.notify_all();
    }
    // An event with `id`, the count the service has reached (0: none, as a service that numbers
    // nothing sends).
    void put(const std::string& path, const json& data, std::uint64_t id = 0) {
        send("event: put\n" + (id ? "id: " + std::to_string(id) + "\n" : "") + "data: " +
             json{{"path", path}, {"data", data}}.dump() + "\n\n");
    }
    void keepAlive(std::uint64_t id) { send("event: keep-alive\n" + (id ? "id: " + std::to_string(id) + "\n" : "") + "data: null\n\n"); }
    // The writes received so far: their paths, and whether they asked for no echo.
    std::vector<std::string> writes() {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    // The next write waiting is answered (200 with `number`; 0: no number).
    void answer(std::uint64_t number) {
        std::lock_guard lock(mutex_);
        answers_.push_back(number);
        changed_.notify_all();
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string stream_;
    std::vector<std::string> writes_;
    std::vector<std::uint64_t> answers_;
    bool stopping_ = false;
};

// The events of one place, each a line.
struct PlaceLog {
    std::vector<std::string> lines;
    json value;
    std::vector<DatabaseHandle> handles;
    explicit PlaceLog(const DatabaseReference& place) {
        handles.push_back(place.observe(DataEventType::value, [this](const DataSnapshot& s) { value = s.value(); }));
        const std::pair<DataEventType, const char*> kinds[] = {
            {DataEventType::childAdded, "added"}, {DataEventType::childChanged, "changed"}, {DataEventType::childRemoved, "removed"}};
        for (auto [type, name] : kinds)
            handles.push_back(place.observe(type, [this, name = std::string(name)](const DataSnapshot& s) {
                lines.push_back(name + " " + s.key() + " " + s.value().dump());
            }));
    }
    std::vector<std::string> of(const std::string& key) const {
        std::vector<std::string> out;
        for (const auto& line : lines)
            if (line.find(" " + key + " ") != std::string::npos) out.push_back(line);
        return out;
    }
};

class ScriptedEchoTest : public testsupport::DatabaseNetworkFixture {
protected:
    void TearDown() override {
        DatabaseTestHooks::resetProcessDatabase();
        runUntilIdle();
    }
    // Each step of the stream is waited for through a child "tick" the stream counts up.
    void tick(ScriptedService& service, PlaceLog& log) {
        service.put("/tick", ++ticks_);
        ASSERT_TRUE(runUntil([&] { return log.value.value("tick", 0) == ticks_; }, 30));
    }
    int ticks_ = 0;

    // The client observes "Place", whose stream starts with `start` (and the tick) at the
    // service's count `count`.
    std::unique_ptr<PlaceLog> observePlace(ScriptedService& service, json start, std::uint64_t count) {
        useService(service.port(), nullptr);
        auto log = std::make_unique<PlaceLog>(Database::database().reference("Place"));
        start["tick"] = 0;
        ticks_ = 0;
        service.put("/", start, count);
        EXPECT_TRUE(runUntil([&] { return !log->value.is_null(); }, 30));
        return log;
    }
    // Writes `value` at "Place/<key>" and waits until the service has it (it answers when
    // told); `answered` is set by the write's completion.
    void write(ScriptedService& service, const std::string& key, json value, bool& answered) {
        const std::size_t before = service.writes().size();
        Database::database().reference("Place/" + key).setValue(
            std::move(value), [&answered](const std::optional<DatabaseError>& e, const DatabaseReference&) {
                EXPECT_FALSE(e.has_value());
                answered = true;
            });
        ASSERT_TRUE(runUntil([&] { return service.writes().size() == before + 1; }, 30));
    }
    void answer(ScriptedService& service, std::uint64_t number, bool& answered) {
        service.answer(number);
        ASSERT_TRUE(runUntil([&] { return answered; }, 30));
    }
};

// The stream shows the write before its answer comes (numbered: its own event, with its number
// as the id), then another device's value there, and writes nearby keep the place busy: once
// answered, the echo no longer hides that value, whether the service numbers its writes or not.
TEST_F(ScriptedEchoTest, AWriteTheStreamShowedBeforeItsAnswerGoesWithTheAnswer) {
    for (std::uint64_t number : {std::uint64_t{0}, std::uint64_t{41}}) {
        SCOPED_TRACE(number ? "numbered" : "not numbered");
        ScriptedService service;
        useService(service.port(), nullptr);
        auto& client = Database::database();
        PlaceLog log(client.reference("Place"));
        service.put("/", {{"x", "start"}, {"tick", 0}});
        ticks_ = 0;
        ASSERT_TRUE(runUntil([&] { return !log.value.is_null(); }, 30));

        bool answered = false;
        client.reference("Place/x").setValue("anna", [&](const std::optional<DatabaseError>& e, const DatabaseReference&) {
            EXPECT_FALSE(e.has_value());
            answered = true;
        });
        ASSERT_TRUE(runUntil([&] { return service.writes().size() == 1; }, 30));
        EXPECT_EQ(service.writes(), (std::vector<std::string>{"/Place/x.json print=silent"})) << "a write asks for no echo";
        service.put("/x", "anna", number);
        service.put("/x", "bernd", number ? number + 1 : 0);
        tick(service, log);
        EXPECT_EQ(log.value["x"], "anna") << "not yet answered: the echo stays";
        service.answer(number);
        ASSERT_TRUE(runUntil([&] { return answered; }, 30));
        tick(service, log);
        tick(service, log);
        EXPECT_EQ(log.value["x"], "bernd");
        EXPECT_EQ(log.of("x"), (std::vector<std::string>{"added x \"start\"", "changed x \"anna\"", "changed x \"bernd\""}));
        DatabaseTestHooks::resetProcessDatabase();
    }
}

// A keep-alive the service sent before the write, read after its answer, does not take the
// write back: one child-added per message. The write leaves the echo once the stream has passed
// its number (what the stream shows there before is no sign), and another device's change after
// it is then heard. A service that numbers nothing is served as before: the stream showing the
// write, or any keep-alive, passes it.
TEST_F(ScriptedEchoTest, AKeepAliveSentBeforeAWriteDoesNotTakeItBack) {
    struct Case {
        const char* what;
        std::uint64_t number;  // the answer's
        bool showFirst;        // the stream shows the write before the keep-alive that passes it
    };
    const Case cases[] = {
        {"numbered, shown, then passed", 6, true},
        {"numbered, passed without being shown as written", 6, false},
        {"not numbered", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedService service;
        useService(service.port(), nullptr);
        auto& client = Database::database();
        PlaceLog log(client.reference("Messages"));
        service.put("/", {{"tick", 0}});
        ticks_ = 0;
        ASSERT_TRUE(runUntil([&] { return !log.value.is_null(); }, 30));

        bool answered = false;
        client.reference("Messages/m1").setValue({{"text", "hi"}}, [&](const std::optional<DatabaseError>&, const DatabaseReference&) {
            answered = true;
        });
        ASSERT_TRUE(runUntil([&] { return service.writes().size() == 1; }, 30));
        service.answer(c.number);
        ASSERT_TRUE(runUntil([&] { return answered; }, 30));
        if (c.number) {
            service.keepAlive(5);  // sent before the write: it lagged behind its answer
            tick(service, log);
            EXPECT_TRUE(DatabaseTestHooks::streamsReached(client, 5));
        }
        service.put("/m1", c.showFirst ? json{{"text", "hi"}} : json{{"text", "edited elsewhere first"}});
        service.keepAlive(c.number);
        tick(service, log);
        service.put("/m1", {{"text", "edited"}});
        tick(service, log);
        std::vector<std::string> want{"added m1 {\"text\":\"hi\"}"};
        if (!c.showFirst) want.push_back("changed m1 {\"text\":\"edited elsewhere first\"}");
        want.push_back("changed m1 {\"text\":\"edited\"}");
        EXPECT_EQ(log.of("m1"), want);
        DatabaseTestHooks::resetProcessDatabase();
    }
}

// In the tests below the service numbers its writes and each event carries the count it has
// reached; the place starts at count 5.

// Anna writes the value the place holds already (the service sends no event for a write that
// changes nothing; hers is number 6) and Bernd changes the place right after (7): whether
// Bernd's event or her answer is read first, once both are, her echo no longer hides his value.
TEST_F(ScriptedEchoTest, AWriteThatChangedNothingNeverHidesTheValueAfterIt) {
    for (bool eventFirst : {true, false}) {
        SCOPED_TRACE(eventFirst ? "Bernd's event first" : "her answer first");
        ScriptedService service;
        auto log = observePlace(service, {{"unread", 0}}, 5);
        bool answered = false;
        write(service, "unread", 0, answered);
        if (eventFirst) {
            service.put("/unread", 3, 7);
            tick(service, *log);
            EXPECT_EQ(log->value["unread"], 0) << "not yet answered: the echo stays";
            answer(service, 6, answered);
        } else {
            answer(service, 6, answered);
            tick(service, *log);
            service.put("/unread", 3, 7);
            tick(service, *log);
        }
        EXPECT_EQ(log->value["unread"], 3);
        EXPECT_EQ(log->of("unread"), (std::vector<std::string>{"added unread 0", "changed unread 3"}));
        DatabaseTestHooks::resetProcessDatabase();
    }
}

// Anna's write is taken (6) and Bernd overwrites it (7); her stream starts again, as after a
// reader cut off or a dropped connection, and passes both before her answer is read, by its
// first value's id or by a keep-alive after it: her answer takes the echo at once.
TEST_F(ScriptedEchoTest, TheAnswerOfAWriteTheStreamHasPassedTakesItsEchoAtOnce) {
    for (bool byKeepAlive : {false, true}) {
        SCOPED_TRACE(byKeepAlive ? "a keep-alive passes it" : "the first value passes it");
        ScriptedService service;
        auto log = observePlace(service, {{"x", "start"}}, 5);
        bool answered = false;
        write(service, "x", "anna", answered);
        service.put("/", {{"x", "bernd"}, {"tick", ticks_}}, byKeepAlive ? 0 : 7);
        if (byKeepAlive) service.keepAlive(7);
        tick(service, *log);
        EXPECT_EQ(log->value["x"], "anna") << "not yet answered: the echo stays";
        EXPECT_TRUE(DatabaseTestHooks::streamsReached(Database::database(), 7));
        answer(service, 6, answered);
        EXPECT_EQ(log->value["x"], "bernd") << "told with the answer, before any later event";
        EXPECT_EQ(log->of("x"), (std::vector<std::string>{"added x \"start\"", "changed x \"anna\"", "changed x \"bernd\""}));
        DatabaseTestHooks::resetProcessDatabase();
    }
}

// Anna writes a place (6) and removes it at once (7); both answers come before the stream has
// caught up (its copy lacks the place, as her removal leaves it): the stream's events of her
// two writes, small or long enough to be checked off main, tell nothing again, and the value
// she wrote never comes back after her removal.
TEST_F(ScriptedEchoTest, AValueRemovedByALaterWriteNeverComesBack) {
    for (std::size_t size : {std::size_t{8}, (std::size_t{1} << 20) + 1000}) {
        SCOPED_TRACE(size);
        ScriptedService service;
        auto log = observePlace(service, json::object(), 5);
        const std::string value(size, 'v');
        bool first = false, second = false;
        write(service, "x", value, first);
        answer(service, 6, first);
        write(service, "x", nullptr, second);
        answer(service, 7, second);
        service.put("/x", value, 6);
        tick(service, *log);
        service.put("/x", nullptr, 7);
        tick(service, *log);
        std::vector<std::string> kinds;  // each line's event and key: the values may be long
        for (const auto& line : log->of("x")) kinds.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
        EXPECT_EQ(kinds, (std::vector<std::string>{"added x", "removed x"}));
        EXPECT_FALSE(log->value.contains("x"));
        DatabaseTestHooks::resetProcessDatabase();
    }
}

// Bernd writes the value Anna is writing (6) and removes it (7) before hers is taken (8); her
// answer comes before her own event: the child she wrote is added once, and stays.
TEST_F(ScriptedEchoTest, AnEqualValueFromAnotherDeviceDoesNotTakeTheEchoEarly) {
    ScriptedService service;
    auto log = observePlace(service, json::object(), 5);
    const json message = {{"text", "hi"}};
    bool answered = false;
    write(service, "m", message, answered);
    service.put("/m", message, 6);
    service.put("/m", nullptr, 7);
    tick(service, *log);
    answer(service, 8, answered);
    tick(service, *log);
    service.put("/m", message, 8);
    tick(service, *log);
    EXPECT_EQ(log->of("m"), (std::vector<std::string>{"added m {\"text\":\"hi\"}"}));
    EXPECT_EQ(log->value["m"], message);
    DatabaseTestHooks::resetProcessDatabase();
}

}  // namespace
