/*
 * Drives the shared push client and reads what it did through PushTestHooks, which also script the
 * user's answer and the player id. Permission answers arrive on the main queue and need
 * runUntilIdle, while posted notifications are recorded and heard inside the call.
 */
#include "platform/services/push/PushClient.hpp"

#include <nlohmann/json.hpp>

#include "platform/services/push/PushTestHooks.hpp"
#include "support/Harness.hpp"

using namespace platform::services;

namespace {

class PushClientTest : public testsupport::Harness {};

TEST_F(PushClientTest, StartsWithSettingsAndAsksOnceWhenToldTo) {
    auto& push = PushClient::shared();
    push.initWithAppId("app-1", PushSettings{false, false});
    push.setInFocusDisplayType(InFocusDisplayType::notification);
    EXPECT_TRUE(PushTestHooks::started());
    EXPECT_EQ(PushTestHooks::appId(), "app-1");
    EXPECT_FALSE(PushTestHooks::settings().autoPrompt);
    EXPECT_EQ(push.inFocusDisplayType(), InFocusDisplayType::notification);
    EXPECT_EQ(PushTestHooks::promptCount(), 0) << "no prompt without auto prompt";

    // Has to be set before the prompt, since it decides the answer that the callbacks receive.
    PushTestHooks::setPermissionAnswer(false);
    std::vector<bool> answers;
    push.promptForPushNotifications([&](bool accepted) { answers.push_back(accepted); });
    EXPECT_TRUE(answers.empty()) << "the answer comes later, on the main queue";
    // Asked while the first prompt is still unanswered: both callbacks get the one answer, and the
    // prompt count stays at one.
    push.promptForPushNotifications([&](bool accepted) { answers.push_back(accepted); });
    runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_EQ(PushTestHooks::promptCount(), 1);
    EXPECT_FALSE(push.permissionSubscriptionState().permissionGranted);
}

TEST_F(PushClientTest, PlayerIdIsAbsentUntilTheDeviceRegisters) {
    auto& push = PushClient::shared();
    // An unregistered device gives an empty optional, not an empty string.
    EXPECT_FALSE(push.permissionSubscriptionState().userId.has_value());
    PushTestHooks::setPlayerId("player-7");
    EXPECT_EQ(push.permissionSubscriptionState().userId, "player-7");
}

TEST_F(PushClientTest, PostedNotificationsAreRecordedAndHeardInOrder) {
    std::vector<nlohmann::json> heard;
    PushTestHooks::onPost([&](const nlohmann::json& m) { heard.push_back(m); });
    PushClient::shared().postNotification({{"contents", {{"en", "one"}}}});
    PushClient::shared().postNotification({{"contents", {{"en", "two"}}}});
    auto posted = PushTestHooks::posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1]["contents"]["en"], "two");
    // The queue is not drained before this, so the listener must have run during each post.
    EXPECT_EQ(heard, posted);
}

}  // namespace
