// The push client with a push relay deployed: the device registers, and what is posted for its
// player id arrives as a notification in the foreground, once. (Its own executable: the push
// client is a process-wide singleton that keeps its relay.)
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "platform/database/DatabaseServer.hpp"
#include "service/DatabaseService.hpp"
#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"
#include "platform/services/push/PushClient.hpp"
#include "support/Harness.hpp"
#include "service/PushRelay.hpp"

using nlohmann::json;
using namespace platform::services;

namespace {

class Presented : public UserNotificationCenterDelegate {
public:
    void willPresent(UserNotificationCenter&, const UserNotification& notification,
                     std::function<void(unsigned)> completionHandler) override {
        arrived.push_back(notification);
        completionHandler(presentationAlert);
    }
    std::vector<UserNotification> arrived;
};

class PushRelayTest : public testsupport::Harness {};

TEST_F(PushRelayTest, APostedChatPushReachesTheDeviceOfItsPlayerIdOnce) {
    service::PushRelay relay;
    service::DatabaseService service(platform::database::DatabaseServer::create());
    relay.mount(service.http());
    ASSERT_TRUE(service.start());
    platform::foundation::DeploymentSettings::current().set("pushRelayLink", service.link());
    auto delegate = std::make_shared<Presented>();
    UserNotificationCenter::current().setDelegate(delegate);

    auto& push = PushClient::shared();
    push.initWithAppId("app", PushSettings{false, true});
    ASSERT_TRUE(runUntil([&] { return push.permissionSubscriptionState().userId.has_value(); }, 30));
    std::string me = *push.permissionSubscriptionState().userId;

    // Another device's post names this one (and one the relay does not know).
    push.postNotification(json{{"contents", {{"en", "Walk at six?"}}},
                               {"headings", {{"en", "Norvanta"}}},
                               {"include_player_ids", {me, "nobody"}},
                               {"data", {{"postID", "7"}}}});
    ASSERT_TRUE(runUntil([&] { return !delegate->arrived.empty(); }, 30));
    const auto& got = delegate->arrived.front();
    EXPECT_EQ(got.title, "Norvanta");
    EXPECT_EQ(got.body, "Walk at six?");
    EXPECT_EQ(got.userInfo["custom"]["a"]["postID"], "7");
    EXPECT_EQ(got.userInfo["aps"]["alert"]["body"], "Walk at six?") << "the platform's shape, which the push route reads";

    // A bad post is refused by the relay and reaches nobody.
    httplib::Client http("127.0.0.1", service.port());
    auto refused = http.Post("/push/notifications", "{\"contents\": 1}", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    // So is one nested deeper than the service takes; the relay goes on serving.
    const std::string deep = "{\"include_player_ids\": [\"" + me + "\"], \"data\": " + std::string(60000, '[') +
                             std::string(60000, ']') + "}";
    auto tooDeep = http.Post("/push/notifications", deep, "application/json");
    ASSERT_TRUE(tooDeep);
    EXPECT_EQ(tooDeep->status, 400);
    EXPECT_EQ(http.Post("/push/notifications", "{\"contents\": 1}", "application/json")->status, 400);
    runUntilIdle();
    EXPECT_EQ(delegate->arrived.size(), 1u);
    relay.close();
    service.stop();
}

}  // namespace
