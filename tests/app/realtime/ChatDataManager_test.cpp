/*
 * Runs a chat between two users against the realtime database; the last two tests do so over the
 * network, with a service that is stopped or runs full. A sent message is written to the chat's
 * node and comes back through the manager's own listener, which appends it and then tells the
 * delegate, while the recent-chat entries and the partner's push follow from the same send.
 * Delivery happens on the main queue, so a test attaches its screen, sends, lets the queue run,
 * and only then reads messages, counts, stored data and pushes.
 */
#include "app/realtime/ChatDataManager.hpp"

#include <nlohmann/json.hpp>

#include "app/realtime/RecentListHelper.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/services/push/PushTestHooks.hpp"
#include "support/DatabaseNetworkFixture.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using namespace norvanta;
using namespace platform::database;
using platform::services::PushTestHooks;

namespace {

// A chat screen that notes how many messages its data manager held at each call.
class Screen : public ChatDataManagerDelegate {
public:
    explicit Screen(std::shared_ptr<ChatDataManager> manager) : manager(std::move(manager)) {}
    // Notes the count at the moment of the call, which shows later whether all appends came before
    // the first call. A screen that has let go of its manager notes 0.
    void messageReceived() override { seenCounts.push_back(manager ? manager->messages.size() : 0); }
    void reloadMessages() override { ++reloads; }
    void messageNotSent(const std::string& text) override { notSent.push_back(text); }
    std::shared_ptr<ChatDataManager> manager;
    std::vector<std::size_t> seenCounts;
    int reloads = 0;
    std::vector<std::string> notSent;
};

class ChatDataManagerTest : public testsupport::Harness {
protected:
    void put(const std::string& path, const json& value) { Database::database().reference(path).setValue(value); }
    // The default ids 7 and 12 give the chat "7_12" whose paths the tests read. No delegate is set
    // yet: attach one before the queue runs, or the first messages are appended without anyone
    // being told.
    std::shared_ptr<ChatDataManager> open(const std::string& me = "7", const std::string& partner = "12") {
        return ChatDataManager::create(me, partner, "29", "3.5", "1");
    }
    // The caller has to keep the returned pointer, because the manager does not keep its delegate
    // alive.
    std::shared_ptr<Screen> screenFor(const std::shared_ptr<ChatDataManager>& manager) {
        auto screen = std::make_shared<Screen>(manager);
        manager->delegate = screen;
        return screen;
    }
    // The settings decide whether a push goes out, and the token stored here is the one the posted
    // push must list as its player id.
    void allowPushesTo(const std::string& id, const json& settings) {
        put("Notifications/" + id, settings);
        put("Users/" + id + "/device_token", "player-" + id);
    }
};

// The ids are compared as numbers: as text "10" would come before "9". Their spelling is kept, so
// "5" and "05" give "05_5". An id that is empty, not a number or too large, like the twenty nines,
// which exceed 64 bits, gives no chat id.
TEST_F(ChatDataManagerTest, ChatIdPutsTheNumericallySmallerIdFirst) {
    struct Case {
        std::string a, b;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {"9", "10", "9_10"},   {"10", "9", "9_10"}, {"123", "45", "45_123"}, {"7", "12", "7_12"},
        {"5", "05", "05_5"},   {"", "7", std::nullopt}, {"abc", "7", std::nullopt},
        {"99999999999999999999", "7", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatDataManager::uniqueChatId(c.a, c.b), c.id) << c.a << "," << c.b;
}

TEST_F(ChatDataManagerTest, OpeningAChatAppendsStoredMessagesInKeyOrderThenTellsTheScreenOncePerMessage) {
    // Automatic keys sort in the order they were made, so key order here is also the order of
    // writing.
    auto stored = Database::database().reference("Norvanta_Chat/7_12/Messages");
    for (const char* text : {"one", "two", "three"})
        stored.childByAutoId().setValue(Message("12", "7", text, "", MessageType::text, "", 0, 0, false).toAnyObject());
    auto manager = open();
    auto screen = screenFor(manager);
    EXPECT_EQ(manager->messagesRef->path(), "Norvanta_Chat/7_12/Messages");
    EXPECT_TRUE(manager->messages.empty()) << "events come on the main queue, not inside create()";
    runUntilIdle();
    ASSERT_EQ(manager->messages.size(), 3u);
    EXPECT_EQ(manager->messages[0].message, "one");
    EXPECT_EQ(manager->messages[2].message, "three");
    // Had each append been followed by its own call, the counts would be 1, 2, 3.
    EXPECT_EQ(screen->seenCounts, (std::vector<std::size_t>{3, 3, 3})) << "every append comes before the first call";
    EXPECT_EQ(screen->reloads, 0);
}

TEST_F(ChatDataManagerTest, RecordsOfTheWrongShapeArriveWithDefaultsNeverACrash) {
    auto stored = Database::database().reference("Norvanta_Chat/7_12/Messages");
    stored.child("a").setValue("a plain text");
    // Nothing is converted: the number 12 does not become the sender "12", a nested object is no
    // text, and "soon" gives the time 0. The record still takes its place in the list, so three
    // arrive.
    stored.child("b").setValue(json{{"user_id", 12}, {"message", {{"nested", "x"}}}, {"timestamp", "soon"}});
    stored.child("c").setValue(json{{"user_id", "12"}, {"message", "fine"}, {"message_type", "text"}, {"timestamp", 5}});
    auto manager = open();
    runUntilIdle();
    ASSERT_EQ(manager->messages.size(), 3u);
    EXPECT_EQ(manager->messages[0].key, "a");
    EXPECT_EQ(manager->messages[0].message, "");
    EXPECT_EQ(manager->messages[1].senderId, "");
    EXPECT_EQ(manager->messages[1].timeStamp, 0);
    EXPECT_EQ(manager->messages[2].message, "fine");
}

TEST_F(ChatDataManagerTest, ASentMessageArrivesOnlyThroughTheListenerUnchanged) {
    // The half second is there to be dropped: 1797270797.5 s is stored in milliseconds but cut to
    // whole seconds, 1797270797000.
    clock().setWallTime(1797270797.5);
    auto manager = open();
    auto screen = screenFor(manager);
    runUntilIdle();
    manager->sendMessage("  hi 🐕  ");
    // Sending appends nothing by itself. If it did, the listener's event would add the same
    // message a second time.
    EXPECT_TRUE(manager->messages.empty());
    runUntilIdle();
    ASSERT_EQ(manager->messages.size(), 1u);
    const Message& m = manager->messages[0];
    EXPECT_EQ(m.message, "  hi 🐕  ");
    EXPECT_EQ(m.senderId, "7");
    EXPECT_EQ(m.receiverId, "12");
    EXPECT_EQ(m.timeStamp, 1797270797000.0);
    EXPECT_EQ(screen->seenCounts, (std::vector<std::size_t>{1}));
    // The recent-chat entries carry the message's own time.
    EXPECT_EQ(DatabaseTestHooks::dump("RecentChatUserList/7/12/timeStamp"), 1797270797000.0);
    EXPECT_EQ(DatabaseTestHooks::dump("RecentChatUserList/12/7/last_message"), "  hi 🐕  ");
}

// Both settings must match exactly: the status "online" and the message setting "on". "ON", an
// empty text or a true do not count, and neither does a missing field.
TEST_F(ChatDataManagerTest, APushGoesOnlyToAReceiverWhoseSettingsSayMessageOn) {
    struct Case {
        json settings;
        bool pushed;
    };
    const std::vector<Case> cases = {
        {{{"noti_status", "online"}, {"message", "on"}}, true},
        {{{"noti_status", "online"}, {"message", "off"}}, false},
        {{{"noti_status", "online"}, {"message", "ON"}}, false},
        {{{"noti_status", "online"}, {"message", ""}}, false},
        {{{"noti_status", "online"}, {"message", true}}, false},
        {{{"noti_status", "offline"}, {"message", "on"}}, false},
        {{{"noti_status", "online"}}, false},
        {"on", false},  // not a record
        {nullptr, false},
    };
    auto manager = open();
    runUntilIdle();
    for (const auto& c : cases) {
        allowPushesTo("12", c.settings);
        // Posted pushes add up over the loop, so each case is judged by the difference.
        auto before = PushTestHooks::posted().size();
        manager->sendMessage("hello");
        runUntilIdle();
        EXPECT_EQ(PushTestHooks::posted().size() - before, c.pushed ? 1u : 0u) << c.settings;
        EXPECT_EQ(manager->notificationRefOnOff->path(), "Notifications/12");
    }
    auto posted = PushTestHooks::posted();
    // Of the nine cases only the first may push, so the one left must be addressed to the
    // partner's token and carry the sender's id.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["include_player_ids"], json({"player-12"}));
    EXPECT_EQ(posted[0]["data"]["postID"], "7");
    EXPECT_EQ(manager->messages.size(), cases.size()) << "every message is stored whatever the settings";
}

TEST_F(ChatDataManagerTest, WithoutADelegateMessagesStillAppend) {
    auto manager = open();
    // Sent before the queue has run even once, so the append depends neither on a delegate nor on
    // the chat having settled.
    manager->sendMessage("a");
    runUntilIdle();
    EXPECT_EQ(manager->messages.size(), 1u);
}

// Both managers listen to the same node, so what the second sends reaches the first through its
// own listener and not through any link between the two.
TEST_F(ChatDataManagerTest, TheSameChatOpenedTwiceAppendsToBoth) {
    auto first = open();
    auto second = open();
    runUntilIdle();
    // Each: a listener of added and one of removed messages, and a read-status observer.
    EXPECT_EQ(DatabaseTestHooks::observerCount(), 6u);
    second->sendMessage("from the second screen");
    runUntilIdle();
    ASSERT_EQ(first->messages.size(), 1u);
    ASSERT_EQ(second->messages.size(), 1u);
    EXPECT_EQ(first->messages[0].message, "from the second screen");
}

TEST_F(ChatDataManagerTest, AClosedChatHearsNothingMoreAndLeavesNoObservers) {
    auto manager = open();
    auto screen = screenFor(manager);
    runUntilIdle();
    manager->sendMessage("sent just before closing");
    // The listener's event is queued; then the screen closes.
    std::weak_ptr<ChatDataManager> weakManager = manager;
    // The test and the screen each hold the manager, so both have to let go. That it is gone at
    // once shows that neither the listener nor the send in progress keeps it alive, and yet the
    // send is completed.
    screen->manager.reset();
    manager.reset();
    EXPECT_TRUE(weakManager.expired());
    runUntilIdle();
    EXPECT_TRUE(screen->seenCounts.empty());
    EXPECT_EQ(DatabaseTestHooks::observerCount(), 0u);
    // What was sent still lands in full.
    EXPECT_EQ(DatabaseTestHooks::dump("RecentChatUserList/12/7/last_message"), "sent just before closing");
    EXPECT_EQ(DatabaseTestHooks::dump("Norvanta_Chat/7_12/Messages").size(), 1u);
}

TEST_F(ChatDataManagerTest, AScreenThatGoesBeforeTheDeferredCallIsNotCalled) {
    auto manager = open();
    auto screen = screenFor(manager);
    // From here the test's own pointer alone holds the manager, and a delegate that only counts
    // calls takes the screen's place.
    screen->manager.reset();
    runUntilIdle();
    auto calls = std::make_shared<int>(0);
    // The counter lives outside the delegate, so it can still be read after the delegate is gone.
    struct Counting : ChatDataManagerDelegate {
        std::shared_ptr<int> calls;
        void messageReceived() override { ++*calls; }
        void reloadMessages() override {}
    };
    auto counting = std::make_shared<Counting>();
    counting->calls = calls;
    manager->delegate = counting;
    auto& client = Database::database();
    // The hold fixes the order on the main queue: the listener's event, then the task that drops
    // the delegate, then the call the event has put off. So the message is appended, but the call
    // finds nobody left.
    DatabaseTestHooks::holdDelivery(client);
    manager->sendMessage("x");
    DatabaseTestHooks::releaseDelivery(client);  // the listener's event is queued first
    loop().post([&] { counting.reset(); });      // the screen goes before the deferred call runs
    runUntilIdle();
    EXPECT_EQ(manager->messages.size(), 1u);
    EXPECT_EQ(*calls, 0);
}

TEST_F(ChatDataManagerTest, IdsThatFormNoChatListenToNothingAndSendNothing) {
    // None of these pairs gives a chat id, and "12/x" would otherwise reach into another path, as
    // the slash separates the levels of the database.
    for (auto [me, partner] : std::vector<std::pair<std::string, std::string>>{{"7", ""}, {"7", "12/x"}, {"a", "b"}}) {
        auto manager = open(me, partner);
        EXPECT_FALSE(manager->messagesRef.has_value());
        manager->sendMessage("lost");
        runUntilIdle();
        EXPECT_TRUE(manager->messages.empty());
    }
    // The whole database is still empty: neither the message nor a recent-chat entry was written.
    EXPECT_TRUE(DatabaseTestHooks::dump().is_null());
    EXPECT_TRUE(PushTestHooks::posted().empty());
}

// Over the network, with the realtime service down: the sender's message shows at once, and
// reaches the service once when it is back.
class ChatDataManagerOverNetworkTest : public testsupport::DatabaseNetworkFixture {};

TEST_F(ChatDataManagerOverNetworkTest, TheSendersMessageShowsAtOnceWhileTheServiceIsDownAndIsStoredOnce) {
    auto server = DatabaseServer::create();
    // The port is kept because the service must come back under the same address for the client to
    // find it again.
    const int port = startService(server);
    useService(port, server);
    auto manager = ChatDataManager::create("7", "12", "29", "3.5", "1");
    auto screen = std::make_shared<Screen>(manager);
    manager->delegate = screen;
    // Lets the opening exchange finish while the service is up, so that only the message sent
    // later meets the outage.
    settle();
    stopService();

    manager->sendMessage("are you there?");
    // Runs just what is queued on this side; the message shows up although no service can answer.
    runUntilIdle();
    ASSERT_EQ(manager->messages.size(), 1u);
    EXPECT_EQ(manager->messages[0].message, "are you there?");
    EXPECT_EQ(screen->seenCounts, (std::vector<std::size_t>{1}));

    // The same server object returns on the same port, so the data is still there. The waiting
    // write is then delivered, and its echo must not append the message again.
    startService(server, port);
    settle();
    EXPECT_EQ(manager->messages.size(), 1u) << "shown once";
    EXPECT_EQ(DatabaseTestHooks::dump(*server, "Norvanta_Chat/7_12/Messages").size(), 1u);
    EXPECT_EQ(DatabaseTestHooks::dump(*server, "RecentChatUserList/12/7/last_message"), "are you there?");
}

// A message the service refuses (here: the database is full) shows at once, as every own
// message does, and goes when the refusal comes; the screen is told, the recent-chat entries
// still tell the message before it, and the partner, whose settings take chat pushes, gets no
// push for it. The next message that fits goes through as usual, pushed.
TEST_F(ChatDataManagerOverNetworkTest, ARefusedMessageLeavesTheChatIsToldAndTheRecentEntriesStayAsTheyWere) {
    auto server = DatabaseServer::create();
    service::DatabaseServiceOptions limits;
    // 8 KiB for the whole tree: the settings, short messages and recent-chat entries fit, while
    // the 10 KiB text sent later is too large on its own.
    limits.maxTreeBytes = 8 * 1024;
    useService(startService(server, 0, limits), server);
    Database::database().reference("Notifications/12").setValue(json{{"noti_status", "online"}, {"message", "on"}});
    Database::database().reference("Users/12/device_token").setValue("player-12");
    // Twelve characters leave "first" and "second" whole and would cut the long text short in a
    // failure's output.
    auto pushedTexts = [] {  // their first few characters
        std::vector<std::string> texts;
        for (const auto& push : PushTestHooks::posted())
            texts.push_back(push["contents"]["en"].get<std::string>().substr(0, 12));
        return texts;
    };
    auto manager = ChatDataManager::create("7", "12", "29", "3.5", "1");
    auto screen = std::make_shared<Screen>(manager);
    manager->delegate = screen;
    // The chat has heard whether Bernd is reading before the first message: until it has, a
    // message adds nothing to his unread count.
    settle();
    manager->sendMessage("first");
    settle();
    ASSERT_EQ(manager->messages.size(), 1u);
    // A copy of all recent-chat entries, compared as a whole after the refusal, so a changed text,
    // time or unread count would show.
    const json entriesBefore = DatabaseTestHooks::dump(*server, "RecentChatUserList");
    ASSERT_EQ(entriesBefore["12"]["7"]["last_message"], "first");
    ASSERT_EQ(entriesBefore["7"]["12"]["last_message"], "first");
    ASSERT_EQ(entriesBefore["12"]["7"]["unReadMessageCount"], 1);

    const std::string tooLong(10 * 1024, 'z');
    manager->sendMessage(tooLong);
    // The refused message has two stages, each with its own wait: first it stands in the list as
    // the second one, then the refusal arrives and takes it out.
    runUntil([&] { return manager->messages.size() == 2; }, 30);  // shown before the answer
    EXPECT_EQ(manager->messages.back().message, tooLong);
    ASSERT_TRUE(runUntil([&] { return !screen->notSent.empty(); }, 30));
    settle();
    EXPECT_EQ(screen->notSent, std::vector<std::string>{tooLong});
    ASSERT_EQ(manager->messages.size(), 1u);
    EXPECT_EQ(manager->messages[0].message, "first");
    EXPECT_GE(screen->reloads, 1) << "the screen reloads without the refused bubble";
    EXPECT_EQ(DatabaseTestHooks::dump(*server, "Norvanta_Chat/7_12/Messages").size(), 1u);
    EXPECT_EQ(DatabaseTestHooks::dump(*server, "RecentChatUserList"), entriesBefore);
    EXPECT_EQ(pushedTexts(), std::vector<std::string>{"first"}) << "no push for a message nobody can read";

    manager->sendMessage("second");
    settle();
    ASSERT_EQ(manager->messages.size(), 2u);
    EXPECT_EQ(manager->messages[1].message, "second");
    EXPECT_EQ(screen->notSent.size(), 1u);
    EXPECT_EQ(pushedTexts(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(DatabaseTestHooks::dump(*server, "RecentChatUserList/12/7/last_message"), "second");
    // One from "first" and one from "second"; had the refused message been counted, this would be
    // 3.
    EXPECT_EQ(DatabaseTestHooks::dump(*server, "RecentChatUserList/12/7/unReadMessageCount"), 2);
}

}  // namespace
