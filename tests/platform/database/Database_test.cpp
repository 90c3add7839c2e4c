/*
 * Drives the database client end to end and checks what its callbacks report and what the server's
 * tree holds afterwards. A test writes through references, lets the queued replies and events run
 * on the main queue, then compares the values its callbacks recorded in local variables, or a dump
 * of the tree, with what it expects. The parameterized fixture chooses the transport and hides the
 * difference behind its waiting helpers, so the same test body serves both. Steps whose order
 * matters have a wait between them, since a call returns before its callbacks run. The file tests
 * open servers on a file themselves and reopen it to see what was stored.
 */
#include "platform/database/Database.hpp"

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/database/DatabaseServer.hpp"
#include "service/DatabaseService.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/database/ServerValue.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using namespace platform::database;
using namespace service;
using platform::runtime::isMainThread;

namespace {

enum class Transport { embedded, network };

// Every case runs twice: on a server in this process, and through the database service on
// loopback (the same server core behind HTTP and event streams).
class DatabaseTest : public testsupport::Harness, public ::testing::WithParamInterface<Transport> {
protected:
    DatabaseTest() {
        // The embedded case leaves service_ null, and settle() later uses that to tell the
        // transports apart. The network case points the process database at the hosted server
        // here, before the test body first calls db().
        if (GetParam() != Transport::network) return;
        hosted_ = DatabaseServer::create("hosted");
        service_ = std::make_unique<DatabaseService>(hosted_);
        EXPECT_TRUE(service_->start());
        DatabaseOptions options;
        options.link = service_->link();
        DatabaseTestHooks::useHostedServer(options, hosted_);
    }
    ~DatabaseTest() override {
        // Callbacks still queued run while the clients and the service exist. The process database
        // is then reset before the service it talks to goes. Clearing devices_ ends no client,
        // since the list holds weak pointers.
        runUntilIdle();
        DatabaseTestHooks::resetProcessDatabase();
        devices_.clear();
        service_.reset();
    }

    Database& db() { return Database::database(); }
    // Another device on the same tree.
    std::shared_ptr<Database> device() {
        // Clients made here are remembered so that settle() waits for them and observerCount()
        // includes them. The caller holds the owning pointer.
        auto client = DatabaseTestHooks::connectAnotherDevice();
        devices_.push_back(client);
        return client;
    }

    // Lets everything started so far happen: replies and events reach the main queue and run.
    void settle() {
        // Without a network, everything pending is already on its way to the main queue, so
        // draining that is enough.
        if (!service_) {
            runUntilIdle();
            return;
        }
        // A callback may start new requests, so one pass may not be enough. Each round waits for
        // the requests to finish, then sends a keep-alive and waits until every client's streams
        // have reached its id, which means that events sent before it have arrived too. The method
        // returns once a round ran nothing on the main queue and the network is still idle. The
        // limit of 20 rounds stops callbacks that keep feeding each other from looping forever.
        for (int round = 0; round < 20; ++round) {
            runUntil([&] { return allClients([](Database& c) { return DatabaseTestHooks::networkIdle(c); }); }, 30);
            auto id = service_->broadcastKeepAlive();
            runUntil([&] { return allClients([id](Database& c) { return DatabaseTestHooks::streamsReached(c, id); }); }, 30);
            if (runUntilIdle() == 0 && allClients([](Database& c) { return DatabaseTestHooks::networkIdle(c); })) return;
        }
    }

    nlohmann::json dump(std::string_view path = "") {
        // Settling first means the dump includes writes that were still on their way.
        settle();
        return DatabaseTestHooks::dump(path);
    }

    std::size_t observerCount() {
        std::size_t count = 0;
        allClients([&](Database& c) {
            // The lambda uses allClients() just to visit each client, so it returns true and the
            // result is ignored.
            count += DatabaseTestHooks::observerCount(c);
            return true;
        });
        return count;
    }

    // Reads once and pumps the main queue until the answer is there.
    DataSnapshot read(const DatabaseReference& ref) {
        std::optional<DataSnapshot> got;
        ref.observeSingleEvent(DataEventType::value, [&](const DataSnapshot& s) { got = s; });
        runUntil([&] { return got.has_value(); });
        // If the wait ends without an answer, the caller gets a default snapshot and its own
        // expectations fail, instead of an empty optional being read.
        return got.value_or(DataSnapshot());
    }

private:
    bool allClients(const std::function<bool(Database&)>& test) {
        // The test runs on each live client even after one has returned false: the call stands
        // before "&& all", so it isn't short-circuited. observerCount() needs this to add up the
        // counts. Clients that have gone fail to lock and are skipped.
        bool all = test(db());
        for (auto& weak : devices_)
            if (auto client = weak.lock()) all = test(*client) && all;
        return all;
    }
    std::shared_ptr<DatabaseServer> hosted_;
    std::unique_ptr<DatabaseService> service_;
    // Weak, so that resetting the pointer a test holds really ends the client. Several tests
    // depend on the client going at that moment.
    std::vector<std::weak_ptr<Database>> devices_;
};

INSTANTIATE_TEST_SUITE_P(Transports, DatabaseTest, ::testing::Values(Transport::embedded, Transport::network),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::embedded ? "Embedded" : "Network";
                         });

// Not parameterized: these tests open servers on a file directly and need neither the hosted
// server nor the service.
class DatabaseFileTest : public testsupport::Harness {};

TEST_P(DatabaseTest, WrittenValueReadsBackOnTheMainQueueNeverInsideTheCall) {
    auto users = db().reference("Users");
    users.child("7").setValue(json{{"name", "Ada"}, {"status", "Online"}, {"time_stamp", 1000}});

    bool called = false, onMain = false;
    DataSnapshot snap;
    users.child("7").observeSingleEvent(DataEventType::value, [&](const DataSnapshot& s) {
        called = true;
        onMain = isMainThread();
        snap = s;
    });
    // The value is already written, yet the answer must wait for the main queue. A caller can rely
    // on its callback not running before the call returns.
    EXPECT_FALSE(called);
    runUntil([&] { return called; });
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(snap.exists());
    EXPECT_EQ(snap.key(), "7");
    EXPECT_EQ(snap.value()["name"], "Ada");
    EXPECT_TRUE(snap.hasChild("status"));
    EXPECT_FALSE(snap.hasChild("device_token"));
    // A name that can't be a key is answered with false, like a child that isn't there.
    EXPECT_FALSE(snap.hasChild("a.b"));
    EXPECT_EQ(snap.childSnapshot("time_stamp").value(), 1000);

    auto missing = read(db().reference("Users/8/status"));
    EXPECT_FALSE(missing.exists());
    EXPECT_TRUE(missing.value().is_null());
    EXPECT_EQ(missing.key(), "status");
}

TEST_P(DatabaseTest, ChildrenComeInKeyOrderWithIntegerKeysByNumber) {
    db().reference("L").setValue(json{{"b", 1}, {"10", 2}, {"9", 3}, {"a", 4}, {"010", 5}});
    std::vector<std::string> keys;
    for (const auto& child : read(db().reference("L")).children()) keys.push_back(child.key());
    // Integer keys come first, by value, so 9 precedes 10 although "10" is less as text. "010" has
    // a leading zero and counts as text, which puts it after both numbers and before the letters.
    EXPECT_EQ(keys, (std::vector<std::string>{"9", "10", "010", "a", "b"}));
}

TEST_P(DatabaseTest, NullOrEmptyValueRemovesTheNodeAndEmptyParents) {
    db().reference("A/B/C").setValue("x");
    db().reference("A/D").setValue(1);
    db().reference("A/B/C").setValue(nullptr);
    // Removing C leaves B without children, so B goes too. A stays because it still holds D. The
    // next write removes D through an empty object, and the whole tree becomes null.
    EXPECT_EQ(dump(), json({{"A", {{"D", 1}}}}));
    db().reference("A/D").setValue(json::object());
    EXPECT_TRUE(dump().is_null());
    // Lists are kept as objects keyed by index; nulls inside a value are dropped.
    db().reference("L").setValue(json{{"list", {"x", nullptr, "z"}}, {"gone", nullptr}});
    // The null at index 1 is dropped without renumbering, so "z" keeps key "2".
    EXPECT_EQ(dump("L"), json({{"list", {{"0", "x"}, {"2", "z"}}}}));
}

TEST_P(DatabaseTest, AutoIdsSortInCreationOrderEvenWithinOneMillisecondAndAcrossDevices) {
    auto other = device();
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) {
        // Alternating the clients makes each neighbouring pair in keys come from two devices, so
        // the comparison below covers order across clients at every step.
        auto& client = (i % 2) ? *other : db();
        keys.push_back(client.reference("M").childByAutoId().key());
        if (i == 100) clock().advance(5);
        // Ids made from here on must still sort after the earlier ones, so they can't follow the
        // wall clock alone.
        if (i == 200) clock().setWallTime(clock().wallTime() - 3600);  // the clock goes back
    }
    for (std::size_t i = 1; i < keys.size(); ++i) {
        EXPECT_LT(keys[i - 1], keys[i]) << i;
        EXPECT_EQ(keys[i].size(), 20u);
    }
}

TEST_P(DatabaseTest, ServerTimestampBecomesMillisecondsOfTheClockAnywhereInAValue) {
    clock().setWallTime(1700000000.25);
    db().reference("Users/7/time_stamp").setValue(ServerValue::timestamp());
    db().reference("X").setValue(json{{"in", {{"deep", ServerValue::timestamp()}}}});
    // The clock counts seconds: 1700000000.25 times 1000 is 1700000000250. The fraction .25 is
    // exact in binary, so the comparison needs no tolerance.
    EXPECT_EQ(dump("Users/7/time_stamp"), 1700000000250LL);
    EXPECT_EQ(dump("X/in/deep"), 1700000000250LL);
}

TEST_P(DatabaseTest, InvalidKeysAreRefusedThroughTheCompletionNeverACrash) {
    platform::runtime::LogCapture log;
    struct Case {
        DatabaseReference ref;
        const char* what;
    };
    std::vector<Case> cases = {
        {db().reference("Users").child(""), "empty key"},
        {db().reference("Users").child("a.b"), "dot"},
        {db().reference("Users").child("a#b"), "hash"},
        {db().reference("Users").child("$x"), "dollar"},
        {db().reference("Users").child("a[0]"), "brackets"},
        {db().reference("Users").child("b]"), "closing bracket"},
        {db().reference("Users").child("7//status"), "empty segment"},
        {db().reference("Users//7"), "empty segment in a path"},
        {db().reference("Users").child("").child("status"), "child of an invalid reference"},
    };
    int completions = 0, cancels = 0;
    for (auto& c : cases) {
        // A bad path doesn't throw when the reference is built. The reference carries the error,
        // also on to its children, and the operations below report it.
        ASSERT_TRUE(c.ref.invalid().has_value()) << c.what;
        c.ref.setValue("x", [&, what = c.what](const std::optional<DatabaseError>& error, const DatabaseReference&) {
            ++completions;
            ASSERT_TRUE(error.has_value()) << what;
            EXPECT_EQ(error->code, DatabaseError::Code::invalidPath) << what;
        });
        c.ref.setValue("x");  // no completion: only the console hears of it
        c.ref.observeSingleEvent(DataEventType::value, [&](const DataSnapshot&) { ADD_FAILURE() << "read answered"; },
                                 [&](const DatabaseError&) { ++cancels; });
        c.ref.observeSingleEvent(DataEventType::value, [&](const DataSnapshot&) { ADD_FAILURE() << "read answered"; });
        // A refused observe returns an empty handle, so there is nothing to remove.
        EXPECT_FALSE(c.ref.observe(DataEventType::childAdded, [](const DataSnapshot&) {}));
    }
    // Each case gives one completion and one cancel, so both counters must reach the number of
    // cases. The calls made without a callback add nothing to either.
    runUntil([&] { return completions == static_cast<int>(cases.size()) && cancels == completions; });
    settle();
    EXPECT_TRUE(dump().is_null());
    EXPECT_TRUE(log.contains("Database error -> "));

    // A bad key inside a value is refused whole.
    std::optional<DatabaseError> error;
    db().reference("Users/7").setValue(json{{"ok", 1}, {"bad.key", 2}},
                                       [&](const std::optional<DatabaseError>& e, const DatabaseReference&) {
                                           // A success is turned into a placeholder error with
                                           // another code. The wait then ends either way, and a
                                           // wrongly accepted value fails the code check instead
                                           // of timing out.
                                           error = e.value_or(DatabaseError{DatabaseError::Code::disconnected, "none"});
                                       });
    runUntil([&] { return error.has_value(); });
    EXPECT_EQ(error->code, DatabaseError::Code::invalidValue);
    EXPECT_TRUE(dump().is_null());
}

TEST_P(DatabaseTest, CompletionReportsSuccessWithItsReference) {
    std::optional<std::string> path;
    // Starts as true so that the later check passes only if the completion ran and found no error.
    bool failed = true;
    auto ref = db().reference("Notifications").child("7");
    ref.setValue(json{{"message", "on"}}, [&](const std::optional<DatabaseError>& e, const DatabaseReference& r) {
        failed = e.has_value();
        path = r.path();
    });
    runUntil([&] { return path.has_value(); });
    EXPECT_FALSE(failed);
    EXPECT_EQ(*path, "Notifications/7");
    EXPECT_EQ(ref.parent().key(), "Notifications");
    EXPECT_EQ(ref.root().key(), "");
    EXPECT_NE(ref.description().find("/Notifications/7"), std::string::npos);
}

TEST_P(DatabaseTest, ValueObserverSeesTheCurrentValueThenEveryRealChange) {
    // Declared before the handle, so it is destroyed after it. The handle removes its observer
    // first, and no late event can write to a vector that is gone.
    std::vector<json> seen;
    auto handle = db().reference("Chat/1_2/7/receiverReadStatus").observe(DataEventType::value, [&](const DataSnapshot& s) {
        seen.push_back(s.value());
    });
    settle();
    db().reference("Chat/1_2/7/receiverReadStatus").setValue(json{{"receiverReadStatus", true}});
    db().reference("Chat/1_2/7/receiverReadStatus/receiverReadStatus").setValue(true);  // same value: no event
    db().reference("Chat/1_2/7/receiverReadStatus/receiverReadStatus").setValue(false);  // below
    db().reference("Chat/1_2/8").setValue("elsewhere");                                  // beside: no event
    db().reference("Chat").setValue(nullptr);                                            // above
    settle();
    // The five writes were made without waiting between them, yet each real change has its own
    // event with the value of that moment: null at the start, the object with true, then with
    // false, then null once "Chat" is removed. Events aren't merged into the latest state.
    EXPECT_EQ(seen, (std::vector<json>{nullptr, {{"receiverReadStatus", true}}, {{"receiverReadStatus", false}}, nullptr}));

    db().reference("Chat/1_2/7/receiverReadStatus").setValue(1);
    db().reference().removeObserver(handle);  // wrong location is fine: the handle decides
    settle();
    EXPECT_EQ(seen.size(), 4u) << "an event queued before the removal must not run after it";
}

TEST_P(DatabaseTest, ChildAddedStartsWithExistingChildrenThenNewOnesAndChildChangedFollowsChanges) {
    auto messages = db().reference("Chat/1_2/Messages");
    // These exist before any observer does, so they must arrive as initial childAdded events. Auto
    // ids sort in creation order, which makes keys[0] the child with n = 0.
    for (int i = 0; i < 3; ++i) messages.childByAutoId().setValue(json{{"n", i}});
    std::vector<int> added, changed, removed;
    std::vector<std::string> keys;
    auto addedHandle = messages.observe(DataEventType::childAdded, [&](const DataSnapshot& s) {
        added.push_back(s.value()["n"].get<int>());
        keys.push_back(s.key());
    });
    auto changedHandle = messages.observe(DataEventType::childChanged, [&](const DataSnapshot& s) { changed.push_back(s.value()["n"].get<int>()); });
    auto removedHandle = messages.observe(DataEventType::childRemoved, [&](const DataSnapshot& s) { removed.push_back(s.value()["n"].get<int>()); });
    settle();
    EXPECT_EQ(added, (std::vector<int>{0, 1, 2}));

    messages.childByAutoId().setValue(json{{"n", 3}});
    // A write below a child is reported as a change of that child, with its whole value, so the
    // callback can read "n" from it.
    messages.child(keys[0]).child("n").setValue(10);
    messages.child(keys[1]).setValue(json{{"n", 1}});  // unchanged
    messages.child(keys[2]).setValue(nullptr);
    settle();
    EXPECT_EQ(added, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(changed, (std::vector<int>{10}));
    EXPECT_EQ(removed, (std::vector<int>{2}));

    // Replacing the whole node reports per child.
    messages.setValue(json{{keys[0], {{"n", 11}}}, {"zzz", {{"n", 4}}}});
    settle();
    EXPECT_EQ(added.back(), 4);
    EXPECT_EQ(changed.back(), 11);
    EXPECT_EQ(removed.size(), 3u);
}

// More children than one step of the network client's reading, with keys that read as
// numbers and keys the wire writes with escapes; then the whole list replaced by another.
TEST_P(DatabaseTest, ALongListReplacedWholeTellsEachChildOnceInKeyOrder) {
    auto keyOf = [](int i) {
        // The three kinds take turns: 3 gives "3", 4 gives "k1004", and 5 gives a text with
        // quotes, a backslash and a letter outside ASCII.
        if (i % 3 == 0) return std::to_string(i);
        if (i % 3 == 1) return "k" + std::to_string(1000 + i);
        return "say \"" + std::to_string(i) + "\" \\ é";
    };
    auto inKeyOrder = [](std::vector<std::string> keys) {
        std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
            // Looking at the first character is enough here, because keyOf() makes no key that
            // starts with a digit and isn't a plain number. Numbers sort by value and before text,
            // and text sorts by its bytes.
            const bool na = std::isdigit(static_cast<unsigned char>(a[0])), nb = std::isdigit(static_cast<unsigned char>(b[0]));
            if (na && nb) return std::stoi(a) < std::stoi(b);
            return na != nb ? na : a < b;
        });
        return keys;
    };
    json first = json::object(), second = json::object();
    std::vector<std::string> kept, added, changed, removed;
    // Builds both lists and the expected events in one pass. The first 1200 entries form the first
    // list, and the last 50 appear only in the second. Below 1200, multiples of 5 are removed, and
    // the remaining multiples of 7 change: 7 gets n = 10007. 35 is a multiple of both and counts
    // as removed, because the continue comes before the change is recorded.
    for (int i = 0; i < 1250; ++i) {
        if (i < 1200) first[keyOf(i)] = {{"n", i}};
        if (i >= 1200) added.push_back(keyOf(i));
        if (i < 1200 && i % 5 == 0) {
            removed.push_back(keyOf(i));
            continue;
        }
        second[keyOf(i)] = {{"n", i < 1200 && i % 7 == 0 ? i + 10000 : i}};
        if (i < 1200 && i % 7 == 0) changed.push_back(keyOf(i));
    }
    std::vector<std::string> firstKeys;
    for (auto it = first.begin(); it != first.end(); ++it) firstKeys.push_back(it.key());

    auto list = db().reference("L");
    std::vector<std::string> seenAdded, seenChanged, seenRemoved;
    std::vector<json> values;
    // The childAdded callback compares with the list now in force. The pointer moves to the second
    // list only after the first has settled, otherwise late events would be checked against the
    // wrong one.
    const json* now = &first;
    auto a = list.observe(DataEventType::childAdded, [&](const DataSnapshot& s) {
        seenAdded.push_back(s.key());
        EXPECT_EQ(s.value(), now->at(s.key()));
    });
    auto c = list.observe(DataEventType::childChanged, [&](const DataSnapshot& s) {
        seenChanged.push_back(s.key());
        EXPECT_EQ(s.value(), second.at(s.key()));
    });
    auto r = list.observe(DataEventType::childRemoved, [&](const DataSnapshot& s) {
        seenRemoved.push_back(s.key());
        EXPECT_EQ(s.value(), first.at(s.key()));
    });
    auto v = list.observe(DataEventType::value, [&](const DataSnapshot& s) { values.push_back(s.value()); });
    settle();
    list.setValue(first);
    settle();
    // The library's object iterates its keys as plain text, so the expected keys are put into the
    // database's order before comparing.
    EXPECT_EQ(seenAdded, inKeyOrder(firstKeys));
    seenAdded.clear();
    now = &second;
    list.setValue(second);
    settle();
    EXPECT_EQ(seenAdded, inKeyOrder(added));
    EXPECT_EQ(seenChanged, inKeyOrder(changed));
    EXPECT_EQ(seenRemoved, inKeyOrder(removed));
    // A whole-list write gives the value observer one event with the finished list, however many
    // children it touched. No half-applied state shows up.
    EXPECT_EQ(values, (std::vector<json>{nullptr, first, second}));
}

TEST_P(DatabaseTest, OrderedQueryDeliversExistingChildrenByThatChildThenKey) {
    auto list = db().reference("Recent/7");
    list.setValue(json{{"12", {{"timeStamp", 3000}}},
                       {"3", {{"timeStamp", 1000}}},
                       {"5", {{"timeStamp", "text sorts after numbers"}}},
                       {"9", {{"other", 1}}},
                       {"4", {{"timeStamp", 1000}}}});
    std::vector<std::string> order;
    auto handle = list.queryOrdered("timeStamp").observe(DataEventType::childAdded, [&](const DataSnapshot& s) { order.push_back(s.key()); });
    settle();
    // "9" has no timeStamp and comes first. "3" and "4" tie at 1000 and fall back to key order,
    // then comes "12" with 3000, and the text value of "5" sorts after the numbers.
    EXPECT_EQ(order, (std::vector<std::string>{"9", "3", "4", "12", "5"}));

    std::vector<std::string> sorted;
    list.queryOrdered("timeStamp").observeSingleEvent(DataEventType::value, [&](const DataSnapshot& s) {
        for (const auto& c : s.children()) sorted.push_back(c.key());
    });
    settle();
    // A value event from the query hands over its children in the same order in which childAdded
    // delivered them.
    EXPECT_EQ(sorted, order);
}

TEST_P(DatabaseTest, SingleEventOfChildAddedFiresOnceThenGoes) {
    std::vector<std::string> got;
    db().reference("Q").observeSingleEvent(DataEventType::childAdded, [&](const DataSnapshot& s) { got.push_back(s.key()); });
    settle();
    // With no child there yet, the single observer stays registered instead of answering with
    // nothing. The write of "a" fires and removes it, so "b" goes unreported although both were
    // written before the next wait.
    EXPECT_TRUE(got.empty());
    db().reference("Q/a").setValue(1);
    db().reference("Q/b").setValue(1);
    settle();
    EXPECT_EQ(got, (std::vector<std::string>{"a"}));
    EXPECT_EQ(observerCount(), 0u);
}

TEST_P(DatabaseTest, AnotherDeviceWritesReachThisDevicesObservers) {
    auto phone = device();
    std::vector<json> seen;
    auto handle = db().reference("Users/12/status").observe(DataEventType::value, [&](const DataSnapshot& s) { seen.push_back(s.value()); });
    settle();  // observing has begun (over the network, another device's write may otherwise come first)
    phone->reference("Users/12/status").setValue("Online");
    settle();
    EXPECT_EQ(seen, (std::vector<json>{nullptr, "Online"}));

    // A client that goes takes its observers with it.
    auto phoneHandle = phone->reference("Users/7").observe(DataEventType::value, [](const DataSnapshot&) {});
    // One observer belongs to this device and one to the phone. Resetting the phone ends its
    // client, as the fixture holds only a weak pointer, and its observer leaves the count at once.
    EXPECT_EQ(observerCount(), 2u);
    phone.reset();
    EXPECT_EQ(observerCount(), 1u);
}

TEST_P(DatabaseTest, HeldRepliesWaitAndCanBeReorderedOrLost) {
    auto& client = db();
    db().reference("A").setValue(1);
    db().reference("B").setValue(2);
    DatabaseTestHooks::holdDelivery(client);
    std::vector<std::string> order;
    db().reference("A").observeSingleEvent(DataEventType::value, [&](const DataSnapshot& s) { order.push_back(s.key()); });
    db().reference("B").observeSingleEvent(DataEventType::value, [&](const DataSnapshot& s) { order.push_back(s.key()); });
    // The replies have arrived by now, but the hold keeps them from running, so settling returns
    // with both of them still waiting.
    settle();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(DatabaseTestHooks::heldCount(client), 2u);
    DatabaseTestHooks::releaseDeliveryReversed(client);
    settle();
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A"}));

    DatabaseTestHooks::holdDelivery(client);
    db().reference("A").observeSingleEvent(DataEventType::value, [&](const DataSnapshot& s) { order.push_back(s.key()); });
    settle();  // the reply is held
    DatabaseTestHooks::dropHeld(client);
    DatabaseTestHooks::releaseDelivery(client);
    settle();
    // The two entries are from the first half of the test. The third read would have added another
    // "A" if its reply had survived the drop.
    EXPECT_EQ(order.size(), 2u) << "a dropped reply never comes";
}

TEST_P(DatabaseTest, DeniedLocationsRefuseReadsWritesAndCancelObservers) {
    auto server = DatabaseTestHooks::processServer();
    int cancelled = 0;
    auto handle = db().reference("Secret/x").observe(DataEventType::value, [](const DataSnapshot&) {},
                                       [&](const DatabaseError& e) {
                                           EXPECT_EQ(e.code, DatabaseError::Code::permissionDenied);
                                           ++cancelled;
                                       });
    // The observer has to be in place before access is denied, so that it is the denial that
    // cancels it and not a refused registration.
    settle();
    DatabaseTestHooks::denyAccess(*server, "Secret");
    std::optional<DatabaseError> writeError;
    db().reference("Secret/y").setValue(1, [&](const std::optional<DatabaseError>& e, const DatabaseReference&) { writeError = e; });
    db().reference("Secret").observeSingleEvent(DataEventType::value, [](const DataSnapshot&) { ADD_FAILURE(); },
                                                [&](const DatabaseError&) { ++cancelled; });
    db().reference("Secret").observeSingleEvent(DataEventType::value, [](const DataSnapshot&) { ADD_FAILURE(); });
    settle();
    // One cancel is from the running observer under "Secret/x", which shows that a denial covers
    // what lies below it. The other is from the refused read. The read without a cancel callback
    // ends silently.
    EXPECT_EQ(cancelled, 2);
    ASSERT_TRUE(writeError.has_value());
    EXPECT_EQ(writeError->code, DatabaseError::Code::permissionDenied);
    // The handle is still alive here, so the observer was removed by the cancel and not by its
    // owner.
    EXPECT_EQ(observerCount(), 0u);
}

TEST_F(DatabaseFileTest, TreePersistsToItsFileAndAnUnreadableFileIsMovedAside) {
    auto file = dataFolder() / "database.json";
    {
        auto server = DatabaseServer::open(file);
        auto client = server->connect();
        client->reference("Users/7/name").setValue("Ada");
        EXPECT_TRUE(server->flush());
        // Written after the flush, so it reaches the file only through the write the server makes
        // when it goes. Finding both values after reopening covers both ways of saving.
        client->reference("Users/7/age").setValue("33");
    }  // the server writes what is left when it goes
    {
        auto server = DatabaseServer::open(file);
        EXPECT_EQ(DatabaseTestHooks::dump(*server, "Users/7"), json({{"name", "Ada"}, {"age", "33"}}));
    }
    // Each unreadable file is kept under a name of its own; none replaces an earlier one.
    for (const char* text : {"{not json", "[1, 2", "{\"bad.key\": 1}"}) {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the server opens it. The third text is valid JSON, but a key with a dot makes it
        // just as unreadable as a tree.
        std::ofstream(file) << text;
        auto server = DatabaseServer::open(file);
        EXPECT_TRUE(DatabaseTestHooks::dump(*server).is_null());
    }
    EXPECT_EQ(platform::foundation::readWholeFile(file.string() + ".corrupt"), "{not json");
    EXPECT_EQ(platform::foundation::readWholeFile(file.string() + ".corrupt.2"), "[1, 2");
    EXPECT_EQ(platform::foundation::readWholeFile(file.string() + ".corrupt.3"), "{\"bad.key\": 1}");
    // Changes reach the file a moment later without an explicit flush (written on a queue of
    // the server's own, by real time).
    auto server = DatabaseServer::open(file);
    // The client lives only for this statement, and its write must still reach the file.
    server->connect()->reference("K").setValue(1);
    EXPECT_TRUE(runUntil([&] {
        auto text = platform::foundation::readWholeFile(file);
        // Parsing with exceptions off turns incomplete text into a discarded value, which doesn't
        // equal the expected tree. The wait then simply tries again.
        return text && json::parse(*text, nullptr, false) == json({{"K", 1}});
    }));
}

}  // namespace

namespace {

TEST_P(DatabaseTest, HandleOwnsItsObserverAndRemovesItWhenItGoes) {
    std::vector<json> seen;
    auto record = [&](const DataSnapshot& s) { seen.push_back(s.value()); };
    {
        auto handle = db().reference("A").observe(DataEventType::value, record);
        settle();
        DatabaseHandle moved = std::move(handle);
        // After the move the first handle is empty, so its end removes nothing. The observer goes
        // when the second one leaves the scope.
        EXPECT_FALSE(handle);
        EXPECT_TRUE(moved);
        EXPECT_EQ(observerCount(), 1u);
        db().reference("A").setValue(1);  // its event is queued, then the handle goes
    }
    settle();
    EXPECT_EQ(seen, (std::vector<json>{nullptr})) << "no event after the handle went";
    EXPECT_EQ(observerCount(), 0u);

    // Assigning another observer to a handle removes the first one.
    auto handle = db().reference("A").observe(DataEventType::value, record);
    // The observer on "A" is gone as soon as the new one is taken over, which leaves one in the
    // count instead of two.
    handle = db().reference("B").observe(DataEventType::value, record);
    EXPECT_EQ(observerCount(), 1u);
    // Removal by location leaves the handle harmless.
    db().reference("B").removeAllObservers();
    EXPECT_EQ(observerCount(), 0u);
    // The observer it referred to has already been removed, so this finds nothing left to do.
    handle.reset();

    // A handle may outlive its client.
    auto phone = device();
    auto phoneHandle = phone->reference("C").observe(DataEventType::value, record);
    phone.reset();
    EXPECT_EQ(observerCount(), 0u);
    phoneHandle.reset();
    settle();
}

TEST_P(DatabaseTest, AClientThatGoesAnswersTheReadsItStillHeldAndKeepsItsWritesAnswered) {
    auto phone = device();
    // Holding the reply keeps the read unanswered until the client goes. Otherwise it might be
    // answered normally first, and the disconnect would have nothing to report.
    DatabaseTestHooks::holdDelivery(*phone);
    std::optional<DatabaseError> readError;
    phone->reference("Users/7").observeSingleEvent(DataEventType::value, [](const DataSnapshot&) { ADD_FAILURE(); },
                                                   [&](const DatabaseError& e) { readError = e; });
    // This drops the last owner. The pending read is answered with an error rather than forgotten,
    // so its caller isn't left waiting.
    phone.reset();
    runUntil([&] { return readError.has_value(); });
    EXPECT_EQ(readError->code, DatabaseError::Code::disconnected);

    // A write's completion holds its reference, and so its client, until it has answered.
    std::optional<std::string> writtenAt;
    {
        auto other = device();
        other->reference("Chat/1_2/Messages/m1").setValue("hi", [&](const std::optional<DatabaseError>& e, const DatabaseReference& r) {
            EXPECT_FALSE(e.has_value());
            writtenAt = r.path();
        });
    }
    runUntil([&] { return writtenAt.has_value(); });
    EXPECT_EQ(*writtenAt, "Chat/1_2/Messages/m1");
}

TEST_F(DatabaseFileTest, TextThatIsNotUtf8NeverStopsTheFileFromBeingWritten) {
    auto file = dataFolder() / "database.json";
    {
        auto server = DatabaseServer::open(file);
        auto client = server->connect();
        // The bytes FF and FE can't occur in UTF-8, and the JSON library by default throws when
        // asked to write such text. One bad value must not keep the rest of the tree from being
        // saved.
        client->reference("TestNode/7").setValue(std::string("dog \xff\xfe walks"));
        EXPECT_TRUE(server->flush());
        client->reference("Users/7/name").setValue("Ada");  // a later write of the same run
    }  // and the last write when the server goes
    auto text = platform::foundation::readWholeFile(file);
    ASSERT_TRUE(text.has_value());
    auto stored = json::parse(*text);
    // Each of the two bad bytes becomes one replacement character, U+FFFD, which is EF BF BD in
    // UTF-8. The text around them is unchanged.
    EXPECT_EQ(stored["TestNode"]["7"], "dog \xEF\xBF\xBD\xEF\xBF\xBD walks");
    EXPECT_EQ(stored["Users"]["7"]["name"], "Ada");
}

}  // namespace
