/*
 * Checks the two recent-chat entries that one message writes: the receiver's copy at
 * RecentChatUserList/receiver/sender and the sender's at the reversed path. A helper watches the
 * receiver's read status from its creation, and an update reads the stored counter before it
 * writes. Tests therefore run the loop once after creating a helper, so that the status is known,
 * and again after sending, so that the entries are written. The later tests cover what happens
 * when those steps are delayed, refused, queued up or outlived by the helper.
 */
#include "app/realtime/RecentListHelper.hpp"

#include <nlohmann/json.hpp>

#include "app/realtime/Message.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using namespace norvanta;
using namespace platform::database;

namespace {

class RecentListHelperTest : public testsupport::Harness {
protected:
    void put(const std::string& path, const json& value) { Database::database().reference(path).setValue(value); }
    // The first id owns the list and the second is the partner shown in it, so entry("12", "7") is
    // what user 12 sees about user 7.
    json entry(const std::string& owner, const std::string& other) {
        return DatabaseTestHooks::dump("RecentChatUserList/" + owner + "/" + other);
    }
    static Message text(const std::string& from, const std::string& to, const std::string& body) {
        return Message(from, to, body, "", MessageType::text, "", 0, 0, false);
    }
    // Sender 7 with partner 12, whose age 7 believes is "29".
    std::shared_ptr<RecentListHelper> helper() { return RecentListHelper::create("7", "12", false, "29", "3.5", "1"); }
    // Ids, age, distance and favourite come from the helper itself, so the same call works for
    // either side of the chat.
    void send(RecentListHelper& h, const std::string& body, double time = 1000) {
        h.updateChatList(text(h.senderId, h.receiverId, body), time, h.age, h.distance, h.fav);
    }
};

TEST_F(RecentListHelperTest, FirstMessageWritesBothCopiesEachDescribingThePartner) {
    // The helper only holds the partner's age, 29. The sender's own age has to come from this
    // record, and the two differ so that a mix-up would show.
    put("Users/7/age", "41");
    auto h = helper();
    runUntilIdle();  // the read status is known: nobody is reading
    ASSERT_EQ(h->receiverIsReadingMessage, false);
    send(*h, "hello", 1797270797000.0);
    runUntilIdle();
    // No count was stored and nobody is reading, so the receiver's counter goes from nothing to 1,
    // while the sender's own copy below gets 0.
    EXPECT_EQ(entry("12", "7"), json({{"_id", "7"},
                                      {"last_message", "hello"},
                                      {"message_type", "text"},
                                      {"timeStamp", 1797270797000.0},
                                      {"unReadMessageCount", 1},
                                      {"age", "41"},
                                      {"distance", "3.5"},
                                      {"favourite", "1"}}))
        << "the receiver's copy carries the sender's own age";
    EXPECT_EQ(entry("7", "12"), json({{"_id", "12"},
                                      {"last_message", "hello"},
                                      {"message_type", "text"},
                                      {"timeStamp", 1797270797000.0},
                                      {"unReadMessageCount", 0},
                                      {"age", "29"},
                                      {"distance", "3.5"},
                                      {"favourite", "1"}}));
    // Both sides must arrive at the same chat id. The helper created the other way round, 12 to 7,
    // also uses 7_12, although "12" sorts before "7" as text.
    EXPECT_EQ(h->receiverReadStatusRef->path(), "Norvanta_Chat/7_12/12/receiverReadStatus");
}

TEST_F(RecentListHelperTest, ASenderWithoutARecordLeavesTheAgeEmptyRatherThanWrong) {
    auto h = helper();
    runUntilIdle();
    send(*h, "hi");
    runUntilIdle();
    // Falling back to the helper's 29 would show the receiver their own age as the sender's.
    EXPECT_EQ(entry("12", "7")["age"], "");
    EXPECT_EQ(entry("7", "12")["age"], "29");
}

TEST_F(RecentListHelperTest, TheCounterRisesOnlyWhileTheReceiverIsKnownNotToBeReading) {
    struct Case {
        json readStatus;
        json storedCount;
        json expected;
    };
    // Columns are the stored read status, the stored counter and the counter after one message.
    // Only a map whose receiverReadStatus is the Boolean true counts as reading. A stored counter
    // that is not a whole number starts again from zero, so 2.5 gives 1, not 3.5.
    const std::vector<Case> cases = {
        {nullptr, 2, 3},                                      // no node: not reading
        {true, 2, 3},                                         // a bare Boolean: not reading
        {{{"other", true}}, 2, 3},                            // a map without the key
        {{{"receiverReadStatus", "yes"}}, 2, 3},              // not a map of Booleans
        {{{"receiverReadStatus", false}}, 2, 3},
        {{{"receiverReadStatus", true}}, 2, 2},               // reading: written back unchanged
        {{{"receiverReadStatus", false}}, "3", 1},            // a text is no counter
        {{{"receiverReadStatus", false}}, 2.5, 1},            // nor a fraction
        {{{"receiverReadStatus", false}}, nullptr, 1},
    };
    for (const auto& c : cases) {
        put("Norvanta_Chat/7_12/12/receiverReadStatus", c.readStatus);
        put("RecentChatUserList/12/7/unReadMessageCount", c.storedCount);
        // A new helper each round learns its status from the node just stored, and the round
        // before has already let its own helper go.
        auto h = helper();
        runUntilIdle();
        send(*h, "m");
        runUntilIdle();
        EXPECT_EQ(entry("12", "7")["unReadMessageCount"], c.expected) << c.readStatus << " " << c.storedCount;
    }
}

TEST_F(RecentListHelperTest, BeforeTheFirstReadStatusEventTheStoredCountIsKept) {
    put("RecentChatUserList/12/7/unReadMessageCount", 2);
    auto& client = Database::database();
    // Delivery is held before the helper exists, so that its very first read-status event is
    // caught too.
    DatabaseTestHooks::holdDelivery(client);
    auto h = helper();
    send(*h, "early");
    ASSERT_EQ(DatabaseTestHooks::heldCount(client), 2u);  // the read-status event, the counter read
    DatabaseTestHooks::releaseDelivery(client, {1});      // the counter answers; the status never does
    runUntilIdle();
    EXPECT_FALSE(h->receiverIsReadingMessage.has_value());
    // An unknown status must neither raise the counter to 3 nor reset it: the 2 read from the
    // database is written back.
    EXPECT_EQ(entry("12", "7")["unReadMessageCount"], 2);
}

TEST_F(RecentListHelperTest, MessagesSentInOneTurnEachCount) {
    auto h = helper();
    runUntilIdle();
    // The loop does not run between the three sends. Each update has to see the count written by
    // the one before; if all three read first, each would find no count and the result would be 1
    // instead of 3.
    send(*h, "one");
    send(*h, "two");
    send(*h, "three");
    runUntilIdle();
    EXPECT_EQ(entry("12", "7")["unReadMessageCount"], 3);
    EXPECT_EQ(entry("12", "7")["last_message"], "three");
}

TEST_F(RecentListHelperTest, AReplyZeroesTheRepliersCopyAndRaisesThePartners) {
    auto seven = helper();
    auto twelve = RecentListHelper::create("12", "7", false, "41", "3.5", "0");
    runUntilIdle();
    send(*seven, "one");
    send(*seven, "two");
    runUntilIdle();
    EXPECT_EQ(entry("12", "7")["unReadMessageCount"], 2);
    // Sending also marks the sender's own copy as read: 12's counter drops from 2 to 0, and 7's,
    // left at 0 by its own sends, rises to 1.
    send(*twelve, "reply");
    runUntilIdle();
    EXPECT_EQ(entry("12", "7")["unReadMessageCount"], 0);
    EXPECT_EQ(entry("7", "12")["unReadMessageCount"], 1);
    EXPECT_EQ(entry("7", "12")["last_message"], "reply");
    EXPECT_EQ(entry("12", "7")["last_message"], "reply");
}

TEST_F(RecentListHelperTest, AnEntryHoldingOtherKeysIsReplacedWhole) {
    put("RecentChatUserList/12/7", json{{"favourite", "1"}, {"receiverReadStatus", true}});
    auto h = helper();
    runUntilIdle();
    send(*h, "m");
    runUntilIdle();
    // The entry is set as a whole rather than merged, so a key stored there by other code is lost
    // with the next message and just the eight written keys remain.
    EXPECT_FALSE(entry("12", "7").contains("receiverReadStatus"));
    EXPECT_EQ(entry("12", "7").size(), 8u);
}

TEST_F(RecentListHelperTest, OwnReadStatusIsWhatThePartnersHelperWatches) {
    auto seven = helper();
    auto twelve = RecentListHelper::create("12", "7", false, "41", "3.5", "0");
    twelve->setOwnReadStatus(true);
    runUntilIdle();
    EXPECT_EQ(seven->receiverIsReadingMessage, true);
    // The key appears twice, as the node's name and inside the map. A bare Boolean at this path
    // would be read as not reading.
    EXPECT_EQ(DatabaseTestHooks::dump("Norvanta_Chat/7_12/12/receiverReadStatus"), json({{"receiverReadStatus", true}}));
    twelve->setOwnReadStatus(false);
    runUntilIdle();
    EXPECT_EQ(seven->receiverIsReadingMessage, false);
}

TEST_F(RecentListHelperTest, ARefusedCounterReadSkipsThatMessageAndTheNextOneStillGoes) {
    auto h = helper();
    runUntilIdle();
    auto server = DatabaseTestHooks::processServer();
    DatabaseTestHooks::denyAccess(*server, "RecentChatUserList/12/7/unReadMessageCount");
    send(*h, "refused");
    runUntilIdle();
    // The refused counter read comes before both writes, so the sender's own copy is missing as
    // well.
    EXPECT_TRUE(entry("7", "12").is_null());
    // The pending updates do not stall behind a refused read.
    auto other = RecentListHelper::create("7", "13", false, "20", "1", "0");
    runUntilIdle();
    other->updateChatList(text("7", "13", "fine"), 1, "20", "1", "0");
    send(*h, "again");
    runUntilIdle();
    EXPECT_EQ(entry("7", "13")["last_message"], "fine");
}

TEST_F(RecentListHelperTest, AGoneHelperStillFinishesItsMessageAndStopsObserving) {
    auto h = helper();
    runUntilIdle();
    // The one observer is the helper's watch on the read status.
    EXPECT_EQ(DatabaseTestHooks::observerCount(), 1u);
    send(*h, "last words");
    // The last reference goes while the counter read is still under way, so the pending update has
    // to carry what it needs by itself, and the observer must be removed with the helper.
    h.reset();
    runUntilIdle();
    EXPECT_EQ(entry("12", "7")["last_message"], "last words");
    EXPECT_EQ(DatabaseTestHooks::observerCount(), 0u);
}

TEST_F(RecentListHelperTest, IdsThatFormNoChatWriteNothing) {
    // An empty id, a word and a fraction. Creation still returns a helper, but it has no status
    // reference, and sending through it does nothing.
    for (auto [a, b] : std::vector<std::pair<std::string, std::string>>{{"", "12"}, {"7", "x"}, {"7", "1.5"}}) {
        auto h = RecentListHelper::create(a, b, false, "1", "2", "3");
        send(*h, "m");
        EXPECT_FALSE(h->receiverReadStatusRef.has_value());
    }
    runUntilIdle();
    EXPECT_TRUE(DatabaseTestHooks::dump().is_null());
    EXPECT_EQ(DatabaseTestHooks::observerCount(), 0u);
}

}  // namespace
