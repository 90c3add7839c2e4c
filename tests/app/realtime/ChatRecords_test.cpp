/*
 * Checks how chat records travel between C++ objects and stored json. An outgoing Message is
 * turned into json by toAnyObject, while incoming messages and chat users are built from a
 * DataSnapshot, either handmade by the fixture's stored() or delivered by the database after a
 * real write. The common rule is that reading is lenient: a key that is absent or of the wrong
 * json type leaves the field at its initial value, and no conversion is attempted.
 */
#include <nlohmann/json.hpp>

#include "app/realtime/ChatUser.hpp"
#include "app/realtime/Message.hpp"
#include "app/realtime/MessageType.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using namespace norvanta;
using namespace platform::database;

namespace {

class ChatRecordsTest : public testsupport::Harness {
protected:
    // Builds a snapshot without touching the database, so a test can feed in malformed values
    // directly. The json is copied into shared ownership, so temporaries may be passed.
    DataSnapshot stored(const std::string& key, const json& value) {
        return DataSnapshot(key, std::make_shared<const json>(value));
    }
};

TEST_F(ChatRecordsTest, MessageTypeKnowsExactlyItsThreeTexts) {
    for (auto type : {MessageType::text, MessageType::image, MessageType::audio})
        EXPECT_EQ(messageTypeFromRawValue(rawValue(type)), type);
    // The match is exact: a capital letter or a trailing space is enough for no value to come
    // back.
    for (const char* raw : {"Text", "video", "", "text "}) EXPECT_FALSE(messageTypeFromRawValue(raw).has_value()) << raw;
}

TEST_F(ChatRecordsTest, AnOutgoingRecordHasTheEightKeysAndTheTimeOfBuilding) {
    // The fraction is there to show the rounding: 1797270797.6 seconds is cut to 1797270797 and
    // then multiplied by 1000, giving a timestamp in milliseconds that is always a whole second.
    clock().setWallTime(1797270797.6);
    Message m("7", "12", "  hi 🐕 ", "", MessageType::text, "", 5, 0, false);
    json record = m.toAnyObject();
    EXPECT_EQ(record, json({{"user_id", "7"},
                            {"receiverId", "12"},
                            {"message", "  hi 🐕 "},
                            {"message_type", "text"},
                            {"image_pos", 0},
                            {"timestamp", 1797270797000.0},
                            {"file_url", ""},
                            {"isSent", false}}));
    // The same Message is converted again one second later and gets a later timestamp, so the time
    // is taken when toAnyObject runs, not when the Message is constructed.
    clock().advance(1);
    EXPECT_EQ(m.toAnyObject()["timestamp"].get<double>(), 1797270798000.0);
}

TEST_F(ChatRecordsTest, AStoredRecordReadsBackWithItsKeyAndOwnTime) {
    Message out("7", "12", "hello", "", MessageType::text, "", 5, 3, true);
    auto ref = Database::database().reference("Norvanta_Chat/7_12/Messages").childByAutoId();
    json record = out.toAnyObject();
    // These two stored values differ from the 0 and false expected at the end, so the test would
    // notice if the reader started to use them.
    record["image_pos"] = 9;
    record["isSent"] = true;
    ref.setValue(record);
    std::optional<Message> back;
    ref.observeSingleEvent(DataEventType::value, [&](const DataSnapshot& s) { back.emplace(s); });
    // The snapshot arrives through a callback, so the loop must run until it has filled the
    // optional; dereferencing it earlier would be undefined.
    runUntil([&] { return back.has_value(); });
    EXPECT_EQ(back->key, ref.key());
    EXPECT_EQ(back->senderId, "7");
    EXPECT_EQ(back->receiverId, "12");
    EXPECT_EQ(back->message, "hello");
    EXPECT_EQ(back->messageType, MessageType::text);
    EXPECT_EQ(back->fileUrl, "");
    EXPECT_EQ(back->timeStamp, record["timestamp"].get<double>());
    EXPECT_EQ(back->imagePostion, 0) << "image_pos is not read";
    EXPECT_FALSE(back->sent) << "isSent is not read";
}

TEST_F(ChatRecordsTest, ReadingAMessageMapsKindsAndNeverFailsOnBadRecords) {
    struct Case {
        json record;
        std::optional<MessageType> type;
        std::string text;
    };
    // A string that names no known type reads as audio, whereas a type that is not a string, or a
    // record that is not an object, gives no type. In the third row "Text" is a string without a
    // match, so the type is audio, and the number 5 is not accepted as message text, which stays
    // empty.
    const std::vector<Case> cases = {
        {{{"message_type", "image"}, {"message", "a"}}, MessageType::image, "a"},
        {{{"message_type", "video"}}, MessageType::audio, ""},
        {{{"message_type", "Text"}, {"message", 5}}, MessageType::audio, ""},
        {{{"message_type", 1}, {"user_id", 7}, {"timestamp", "12"}, {"file_url", {{"x", 1}}}}, std::nullopt, ""},
        {json("a plain text"), std::nullopt, ""},
        {json(nullptr), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        Message m(stored("k", c.record));
        EXPECT_EQ(m.messageType, c.type) << c.record;
        EXPECT_EQ(m.message, c.text);
        EXPECT_EQ(m.senderId, "");
        EXPECT_EQ(m.timeStamp, 0);
        EXPECT_EQ(m.fileUrl, "");
        EXPECT_EQ(m.key, "k");
    }
}

TEST_F(ChatRecordsTest, AChatUserReadsEachKeyWithItsTypeOrKeepsItsInitialValue) {
    ChatUser full(stored("12", {{"_id", "12"},
                                {"distance", "2.5"},
                                {"favourite", "1"},
                                {"last_message", "hi"},
                                {"message_type", "text"},
                                {"receiverReadStatus", true},
                                {"unReadMessageCount", 3},
                                {"timeStamp", 1797270797000.0},
                                {"age", "33"}}));
    EXPECT_EQ(full.userId, "12");
    EXPECT_EQ(full.distance, "2.5");
    EXPECT_EQ(full.favourite, "1");
    EXPECT_EQ(full.lastMessage, "hi");
    EXPECT_EQ(full.mesageType, "text");
    EXPECT_TRUE(full.receiverReadStatus);
    EXPECT_EQ(full.unreadMessageCount, 3);
    EXPECT_EQ(full.timeStamp, 1797270797000.0);
    EXPECT_EQ(full.age, "33");

    // The third value has the right keys with wrong types: the text "3" is not parsed into a count
    // of 3, and the number 12 is not turned into an id.
    for (const json& odd : {json("plain text"), json(5), json{{"_id", 12}, {"unReadMessageCount", "3"},
                                                            {"receiverReadStatus", "true"}, {"timeStamp", "1"},
                                                            {"age", {{"years", "33"}}}}}) {
        ChatUser c(stored("12", odd));
        EXPECT_EQ(c.userId, "") << odd;
        EXPECT_EQ(c.age, "");
        EXPECT_FALSE(c.receiverReadStatus);
        EXPECT_EQ(c.unreadMessageCount, 0);
        EXPECT_EQ(c.timeStamp, 0);
    }
}

TEST_F(ChatRecordsTest, ChatUsersAreEqualByPartnerIdAlone) {
    // Only the id decides, compared as text, so "7" and "07" are different partners. An on-screen
    // list depends on this to find and replace a partner's row when the last message changes.
    ChatUser a(stored("7", {{"_id", "7"}, {"last_message", "one"}}));
    ChatUser b(stored("7", {{"_id", "7"}, {"last_message", "two"}}));
    ChatUser c(stored("07", {{"_id", "07"}, {"last_message", "one"}}));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
}

}  // namespace
