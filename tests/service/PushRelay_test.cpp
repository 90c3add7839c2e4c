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
#include "support/RawConnection.hpp"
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

TEST_F(PushRelayTest, DevicesAndNotificationsKeptForThemHaveACapAndARefusalSaysWhy) {
    // Room for four devices and for two notifications kept (about 200 bytes each).
    service::PushRelay relay(service::PushRelayLimits{4, 450});
    service::DatabaseService service(platform::database::DatabaseServer::create());
    relay.mount(service.http());
    ASSERT_TRUE(service.start());
    httplib::Client http("127.0.0.1", service.port());
    auto errorOf = [](const httplib::Result& result) {
        auto reply = result ? json::parse(result->body, nullptr, false) : json();
        return reply.is_object() && reply["errors"].is_array() ? reply["errors"][0].get<std::string>() : std::string();
    };
    json devices = json::array();
    for (int i = 0; i < 4; ++i) {
        auto registered = http.Post("/push/players", "{}", "application/json");
        ASSERT_TRUE(registered && registered->status == 200);
        devices.push_back(json::parse(registered->body)["id"]);
    }
    auto fifth = http.Post("/push/players", "{}", "application/json");
    ASSERT_TRUE(fifth);
    EXPECT_EQ(fifth->status, 507);
    EXPECT_NE(errorOf(fifth).find("devices"), std::string::npos) << fifth->body;
    // The last device listens; the first three are away.
    const json listening = devices[3];
    devices.erase(3);
    testsupport::RawConnection stream(service.port());
    ASSERT_TRUE(stream.send("GET /push/players/" + listening.get<std::string>() +
                            "/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(stream.readUntil("\r\n\r\n"));
    ASSERT_EQ(stream.status(), 200);

    // Each notification is kept once for all three away (a device named twice counts once), so
    // two fit and the third is refused.
    auto postFor = [&](const json& named, const std::string& text) {
        return http.Post("/push/notifications", json{{"include_player_ids", named}, {"contents", {{"en", text}}}}.dump(),
                         "application/json");
    };
    json named = devices;
    named.push_back(devices[0]);
    for (int i = 0; i < 2; ++i) {
        auto posted = postFor(named, std::string(100, 'x'));
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->status, 200) << posted->body;
        EXPECT_EQ(json::parse(posted->body)["recipients"], 3);
    }
    auto third = postFor(named, std::string(100, 'x'));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 507);
    EXPECT_NE(errorOf(third).find("undelivered"), std::string::npos) << third->body;

    // With the store full, a push for the listening device alone is delivered; one that one away
    // device would have to keep is refused whole, the listening one's share too.
    auto live = postFor(json::array({listening}), "walk now?" + std::string(100, 'x'));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->status, 200) << live->body;
    EXPECT_TRUE(stream.readUntil("walk now?")) << stream.received();
    auto mixed = postFor(json::array({listening, devices[1]}), "and later?" + std::string(100, 'x'));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->status, 507) << mixed->body;
    auto after = postFor(json::array({listening}), "still there" + std::string(100, 'x'));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200) << after->body;
    ASSERT_TRUE(stream.readUntil("still there")) << stream.received();
    EXPECT_EQ(stream.received().find("and later?"), std::string::npos);
    relay.close();
    service.stop();
}

}  // namespace
