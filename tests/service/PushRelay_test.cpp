// The push client with a push relay deployed: the device registers, and what is posted for its
// player id arrives as a notification in the foreground, once. (Its own executable: the push
// client is a process-wide singleton that keeps its relay.)
#include <set>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "platform/database/DatabaseServer.hpp"
#include "platform/foundation/DataFolder.hpp"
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
    // A known device that registers again under its id takes no new place.
    auto again = http.Post("/push/players", json{{"id", devices[0]}}.dump(), "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << again->body;
    EXPECT_EQ(json::parse(again->body)["id"], devices[0]);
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

// With a registrations file, the relay keeps every device it answered: a relay started again on
// the file knows them all (their streams are taken, not 404). A device that names its id keeps
// it, known or not; an id of another form than the relay's own gets a new one. A damaged file is
// said and the relay starts knowing nobody.
TEST_F(PushRelayTest, TheDevicesItAnsweredAreKeptAcrossARestartAndANamedIdIsKept) {
    namespace fs = std::filesystem;
    const fs::path file = dataFolder() / "relay" / "push-players.json";
    const std::string named = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    struct Served {
        service::PushRelay relay;
        service::DatabaseService service{platform::database::DatabaseServer::create()};
        explicit Served(const fs::path& file) : relay({}, file) {
            relay.mount(service.http());
            EXPECT_TRUE(service.start());
        }
        ~Served() {
            relay.close();
            service.stop();
        }
        std::string registerWith(const std::string& body) {
            httplib::Client http("127.0.0.1", service.port());
            auto reply = http.Post("/push/players", body, "application/json");
            EXPECT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no answer");
            return reply ? json::parse(reply->body, nullptr, false).value("id", "") : "";
        }
        int streamStatus(const std::string& id) {
            testsupport::RawConnection stream(service.port());
            stream.send("GET /push/players/" + id + "/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            stream.readUntil("\r\n\r\n");
            return stream.status();
        }
    };
    std::set<std::string> known;
    {
        Served relay(file);
        const std::string first = relay.registerWith("{}");
        struct Case {
            std::string body;
            std::string id;  // "" for a new one
        };
        const std::vector<Case> cases = {
            {json{{"id", first}}.dump(), first},
            {json{{"id", named}}.dump(), named},
            {json{{"id", "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"}}.dump(), ""},
            {json{{"id", "../" + named}}.dump(), ""},
            {json{{"id", 7}}.dump(), ""},
            {"not json", ""},
            {"", ""},
        };
        known = {first, named};
        for (const auto& c : cases) {
            const std::string id = relay.registerWith(c.body);
            if (c.id.empty()) {
                EXPECT_EQ(known.count(id), 0u) << c.body;
                EXPECT_EQ(id.size(), 36u) << c.body;
            } else {
                EXPECT_EQ(id, c.id) << c.body;
            }
            known.insert(id);
        }
    }
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    {
        Served again(file);
        EXPECT_EQ(again.relay.loadProblem(), "");
        for (const auto& id : known) EXPECT_EQ(again.streamStatus(id), 200) << id;
        EXPECT_EQ(again.streamStatus("1F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"), 404);
    }

    ASSERT_TRUE(platform::foundation::writeFileAtomically(file, "{\"players\": ["));
    Served damaged(file);
    EXPECT_NE(damaged.relay.loadProblem(), "");
    EXPECT_EQ(damaged.streamStatus(named), 404);
    EXPECT_EQ(damaged.registerWith(json{{"id", named}}.dump()), named);
    EXPECT_EQ(damaged.streamStatus(named), 200);
}

}  // namespace
