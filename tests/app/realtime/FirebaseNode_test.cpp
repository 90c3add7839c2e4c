// The layout and the contract the application relies on in the realtime database.
#include "app/realtime/FirebaseNode.hpp"

#include <nlohmann/json.hpp>

#include "app/common/TextFunctions.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using namespace norvanta;
using namespace platform::database;

namespace {

class FirebaseNodeTest : public testsupport::Harness {};

TEST_F(FirebaseNodeTest, NodeNamesAreTheStoredTexts) {
    // These texts are the keys of data already stored, so changing a constant would make the
    // application look at a different node and miss existing records.
    const std::vector<std::pair<std::string, std::string>> names = {
        {FirebaseNode::groups, "Groups"},
        {FirebaseNode::chat, "Norvanta_Chat"},
        {FirebaseNode::users, "Users"},
        {FirebaseNode::testNode, "TestNode"},
        {FirebaseNode::typing, "Typing"},
        {FirebaseNode::deviceToken, "device_token"},
        {FirebaseNode::chatList, "RecentChatUserList"},
        {FirebaseNode::messages, "Messages"},
        {FirebaseNode::readStatus, "receiverReadStatus"},
        {FirebaseNode::unreadMessage, "unReadMessageCount"},
        {FirebaseNode::name, "name"},
        {FirebaseNode::notification, "Notifications"},
        {FirebaseNode::imageRef, "image"},
        {FirebaseNode::dataProtection, "DataProtection"},
        {FirebaseNode::favourite, "Favourite"},
        {FirebaseNode::status, "status"},
    };
    for (const auto& [name, text] : names) {
        EXPECT_EQ(name, text);
        EXPECT_TRUE(isUsableNodeKey(name)) << name;
    }
}

TEST_F(FirebaseNodeTest, OnlyIdsThatNameOneNodeAreUsable) {
    // Digits are not required: leading zeros, dashes, underscores and spaces all pass, because the
    // check concerns only what a single database key may contain.
    for (const char* id : {"7", "12", "007", "-N1abc_XY", "user 7"}) EXPECT_TRUE(isUsableNodeKey(id)) << id;
    // A slash would reach a deeper node, the empty text names no child, and the other entries hold
    // characters that keys may not contain, including a control character.
    for (const char* id : {"", "7/status", "a.b", "#1", "$x", "[0]", "a]", "\n"}) EXPECT_FALSE(isUsableNodeKey(id)) << id;
}

TEST_F(FirebaseNodeTest, UsersSevenAndTwelveShareTheChatSevenUnderscoreTwelve) {
    // Both argument orders must give one id, or the two users would write to separate chats. The
    // order is not plain text order, which would put "12" before "7" and give 12_7.
    EXPECT_EQ(uniqueChatId("7", "12", false), "7_12");
    EXPECT_EQ(uniqueChatId("12", "7", false), "7_12");
}

TEST_F(FirebaseNodeTest, AWholeRecordWriteDropsChildrenWrittenSeparately) {
    auto user = Database::database().reference(FirebaseNode::users).child("7");
    user.setValue(json{{"id", "7"}, {"status", "Online"}});
    user.child("activate_status").setValue("Deactivate");
    // The mark is confirmed first, so its absence at the end can only come from the second
    // whole-record write. saveIfPresent relies on this replacement to clear a deactivation.
    EXPECT_EQ(DatabaseTestHooks::dump("Users/7/activate_status"), "Deactivate");
    user.setValue(json{{"id", "7"}, {"status", "Online"}});
    EXPECT_FALSE(DatabaseTestHooks::dump("Users/7").contains("activate_status"));
}

TEST_F(FirebaseNodeTest, AReadWhereNothingIsStoredFindsASnapshotThatDoesNotExist) {
    // Being optional, this separates "no answer yet" from "answered: nothing there". The callback
    // must fire even for an empty path, or callers waiting to decide about a first write would
    // never continue.
    std::optional<bool> exists;
    Database::database().reference(FirebaseNode::users).child("99").child(FirebaseNode::status).observeSingleEvent(
        DataEventType::value, [&](const DataSnapshot& s) { exists = s.exists(); });
    runUntil([&] { return exists.has_value(); });
    EXPECT_FALSE(*exists);
}

}  // namespace
