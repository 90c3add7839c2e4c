// Users 7 and 12 chat through two clients of one database server, each device with its own
// chat screen data and its own recent-chat list on screen.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/backend/NVUser.hpp"
#include "app/realtime/ChatDataManager.hpp"
#include "app/realtime/ChatUser.hpp"
#include "app/realtime/RecentListHelper.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/services/push/PushTestHooks.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using namespace norvanta;
using namespace platform::database;
using platform::services::PushTestHooks;

namespace {

// What a device's chat list shows: the entries of RecentChatUserList/<owner>, ordered by
// "timeStamp", an entry replaced when it changes.
class ChatListOnScreen {
public:
    ChatListOnScreen(Database& device, const std::string& owner) : list_(device.reference("RecentChatUserList").child(owner)) {
        auto query = list_.queryOrdered("timeStamp");
        added_ = query.observe(DataEventType::childAdded, [this](const DataSnapshot& s) { upsert(ChatUser(s)); });
        changed_ = query.observe(DataEventType::childChanged, [this](const DataSnapshot& s) { upsert(ChatUser(s)); });
    }
    std::vector<ChatUser> rows;

private:
    void upsert(const ChatUser& user) {
        auto it = std::find(rows.begin(), rows.end(), user);
        if (it != rows.end())
            *it = user;
        else
            rows.push_back(user);
        std::stable_sort(rows.begin(), rows.end(), [](const ChatUser& a, const ChatUser& b) { return a.timeStamp > b.timeStamp; });
    }
    DatabaseReference list_;
    DatabaseHandle added_, changed_;  // the observers go with the list
};

class ChatEndToEndTest : public testsupport::Harness {};

TEST_F(ChatEndToEndTest, SevenAndTwelveExchangeMessagesThroughTwoClients) {
    Database& phone7 = Database::database();
    auto phone12 = DatabaseTestHooks::connectAnotherDevice();

    // Each user's record and push settings, as their own devices wrote them: 12 wants chat
    // pushes, 7 has switched message pushes off.
    phone7.reference("Users/7").setValue(json{{"id", "7"}, {"age", "41"}, {"status", "Online"}, {"device_token", "player-7"}});
    phone12->reference("Users/12").setValue(json{{"id", "12"}, {"age", "29"}, {"status", "Online"}, {"device_token", "player-12"}});
    phone7.reference("Notifications/7").setValue(json{{"noti_status", "online"}, {"tone", "on"}, {"vibrate", "on"}, {"message", "off"}});
    phone12->reference("Notifications/12").setValue(json{{"noti_status", "online"}, {"tone", "on"}, {"vibrate", "on"}, {"message", "on"}});

    ChatListOnScreen list7(phone7, "7");
    ChatListOnScreen list12(*phone12, "12");
    // 7 opens the chat from 12's detail page; 12 has not opened it yet.
    auto chat7 = ChatDataManager::create("7", "12", "29", "3.5", "0", phone7);
    runUntilIdle();

    chat7->sendMessage("Hi!");
    advance(10);
    chat7->sendMessage("Walk today?");
    runUntilIdle();
    ASSERT_EQ(list12.rows.size(), 1u);
    EXPECT_EQ(list12.rows[0].userId, "7");
    EXPECT_EQ(list12.rows[0].unreadMessageCount, 2);
    EXPECT_EQ(list12.rows[0].age, "41") << "12's list describes 7";
    EXPECT_EQ(list12.rows[0].lastMessage, "Walk today?");

    // 12 opens the chat from the list and reads it.
    auto chat12 = ChatDataManager::create("12", "7", list12.rows[0].age, list12.rows[0].distance,
                                          list12.rows[0].favourite, *phone12);
    chat12->recentHelper->setOwnReadStatus(true);
    runUntilIdle();
    ASSERT_EQ(chat12->messages.size(), 2u);
    advance(10);
    chat7->sendMessage("At 5?");
    runUntilIdle();
    EXPECT_EQ(list12.rows[0].unreadMessageCount, 2) << "12 is reading: the counter stays";

    advance(10);
    chat12->sendMessage("Yes, see you 🐕");
    chat12->recentHelper->setOwnReadStatus(false);
    double replyTime = clock().wallTime();
    runUntilIdle();

    // Both conversations hold the same four messages in the same order.
    ASSERT_EQ(chat7->messages.size(), 4u);
    ASSERT_EQ(chat12->messages.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(chat7->messages[i].key, chat12->messages[i].key);
        EXPECT_EQ(chat7->messages[i].message, chat12->messages[i].message);
    }
    EXPECT_EQ(chat7->messages[3].senderId, "12");

    // 7's list: 12 replied while 7 was not reading.
    ASSERT_EQ(list7.rows.size(), 1u);
    EXPECT_EQ(list7.rows[0].userId, "12");
    EXPECT_EQ(list7.rows[0].lastMessage, "Yes, see you 🐕");
    EXPECT_EQ(list7.rows[0].unreadMessageCount, 1);
    EXPECT_EQ(list7.rows[0].age, "29");
    EXPECT_EQ(list7.rows[0].timeStamp, std::floor(replyTime) * 1000);
    // 12's list: replying brought 12's own counter back to 0.
    ASSERT_EQ(list12.rows.size(), 1u);
    EXPECT_EQ(list12.rows[0].unreadMessageCount, 0);
    EXPECT_EQ(list12.rows[0].lastMessage, "Yes, see you 🐕");
    EXPECT_EQ(list12.rows[0].age, "41");
    // The read status 12 left behind, and none written for 7.
    EXPECT_EQ(DatabaseTestHooks::dump("Norvanta_Chat/7_12/12/receiverReadStatus"), json({{"receiverReadStatus", false}}));
    EXPECT_TRUE(DatabaseTestHooks::dump("Norvanta_Chat/7_12/7").is_null());

    // Pushes: 7's three messages reached 12; 12's reply was not pushed to 7.
    auto posted = PushTestHooks::posted();
    ASSERT_EQ(posted.size(), 3u);
    for (const auto& push : posted) {
        EXPECT_EQ(push["include_player_ids"], json({"player-12"}));
        EXPECT_EQ(push["data"]["postID"], "7");
    }
    EXPECT_EQ(posted[2]["contents"]["en"], "At 5?");

    // Closing both chats leaves only the two lists' observers.
    chat7.reset();
    chat12.reset();
    EXPECT_EQ(DatabaseTestHooks::observerCount(), 4u);
}

}  // namespace
