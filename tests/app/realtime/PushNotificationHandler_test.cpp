/*
 * Pins down which stored values let a chat push go out and the exact JSON body it carries. A test
 * stores the receiver's master switch under Notifications and the player id under Users, calls the
 * handler, runs the loop until idle and reads the bodies kept by the push hook. The hook keeps
 * earlier bodies, so a second send in one test is found at index 1.
 */
#include "app/realtime/PushNotificationHandler.hpp"

#include <nlohmann/json.hpp>

#include "platform/database/Database.hpp"
#include "platform/services/push/PushTestHooks.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using namespace norvanta;
using platform::database::Database;
using platform::services::PushTestHooks;

namespace {

class PushNotificationHandlerTest : public testsupport::Harness {
protected:
    void put(const std::string& path, const json& value) { Database::database().reference(path).setValue(value); }
    // The handler is a temporary that is gone before the loop runs, so the post must not need it
    // alive. The result holds what the test has posted so far, not only this call's push.
    std::vector<json> sendAndCollect(const std::string& to, const std::string& text) {
        PushNotificationHandler().sendNotificationMessage(to, text, "7");
        runUntilIdle();
        return PushTestHooks::posted();
    }
};

TEST_F(PushNotificationHandlerTest, PostsTheChatPushWhenTheMasterSwitchIsOnlineAndAPlayerIdIsStored) {
    put("Notifications/12/noti_status", "online");
    put("Users/12/device_token", "player-12");
    auto posted = sendAndCollect("12", "line one\nline two 🐾");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], json({{"contents", {{"en", "line one\nline two 🐾"}}},
                               {"include_player_ids", {"player-12"}},
                               {"headings", {{"en", "Norvanta"}}},
                               {"ios_badgeType", "Increase"},
                               {"ios_badgeCount", 1},
                               {"content_available", true},
                               {"data", {{"postID", "7"}}}}));
    EXPECT_EQ(posted[0].size(), 7u);
}

TEST_F(PushNotificationHandlerTest, NoPostUnlessTheMasterSwitchIsExactlyOnlineAndAPlayerIdExists) {
    put("Users/12/device_token", "player-12");
    // The match is exact in case and type: "Online" and the number 1 both fail, and a null leaves
    // no switch at all.
    for (const json& status : {json("offline"), json("Online"), json(""), json(1), json(nullptr)}) {
        put("Notifications/12/noti_status", status);
        EXPECT_TRUE(sendAndCollect("12", "x").empty()) << status;
    }
    put("Notifications/12/noti_status", "online");
    put("Users/12/device_token", nullptr);
    EXPECT_TRUE(sendAndCollect("12", "x").empty()) << "no device token";
    EXPECT_TRUE(sendAndCollect("", "x").empty()) << "no receiver";
    EXPECT_TRUE(sendAndCollect("12/x", "x").empty());
}

TEST_F(PushNotificationHandlerTest, AnEmptyOrOddPlayerIdIsStillPostedAsIs) {
    put("Notifications/12/noti_status", "online");
    put("Users/12/device_token", "");  // after the receiver logged out
    auto posted = sendAndCollect("12", "a");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["include_player_ids"], json({""}));
    // A number is not taken as a player id, yet the push still goes out with a JSON null in its
    // place.
    put("Users/12/device_token", 42);
    posted = sendAndCollect("12", "b");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1]["include_player_ids"], json({nullptr}));
}

TEST_F(PushNotificationHandlerTest, TwoMessagesInARowEachPostAndTheSecondPairHasItsOwnShape) {
    put("Notifications/12/noti_status", "online");
    put("Users/12/device_token", "p");
    PushNotificationHandler().sendNotificationMessage("12", "one", "7");
    PushNotificationHandler().sendNotificationMessage("12", "two", "7");
    // This call builds a different body: no headings, and a futureUse key where the chat push has
    // postID.
    PushNotificationHandler().sendNotification("12", "three");
    runUntilIdle();
    auto posted = PushTestHooks::posted();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0]["contents"]["en"], "one");
    EXPECT_EQ(posted[1]["contents"]["en"], "two");
    EXPECT_FALSE(posted[2].contains("headings"));
    EXPECT_EQ(posted[2]["data"], json({{"futureUse", ""}}));
}

}  // namespace
