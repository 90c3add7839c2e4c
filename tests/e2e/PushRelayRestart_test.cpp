// The push relay inside norvanta-realtime, killed (-9) and started again on its port and data
// folder while a device stays up: the device's line to the relay (the one the application uses)
// reconnects by itself, and a push addressed to the player id the device had before, which is
// what other users' records hold, reaches it. Also when the relay lost what it kept: the device
// then registers again under the same id.
#include <signal.h>

#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "e2e/AppSession.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/services/push/PushRelayConnection.hpp"
#include "support/Harness.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND) && defined(NORVANTA_REALTIME)

using nlohmann::json;
using platform::services::PushRelayConnection;

// Named apart: the test files of a folder are compiled together.
namespace pushrestart {

// What the device's line reported, from its own threads.
class Heard {
public:
    void registered(const std::string& id) {
        std::lock_guard lock(mutex_);
        registrations_.push_back(id);
    }
    void received(const json& payload) {
        std::lock_guard lock(mutex_);
        bodies_.push_back(payload.value(json::json_pointer("/aps/alert/body"), std::string()));
    }
    // The player ids, in order.
    std::vector<std::string> registrations() {
        std::lock_guard lock(mutex_);
        return registrations_;
    }
    // The bodies of the pushes received, in order.
    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> registrations_;
    std::vector<std::string> bodies_;
};

class PushRelayRestartTest : public testsupport::Harness {
protected:
    void TearDown() override {
        if (service_.process) service_.process->kill();
    }
    // Posts a chat push for `playerId` as another user's device does; the relay's answer.
    json post(const std::string& playerId, const std::string& text) {
        httplib::Client http(service_.link.substr(0, service_.link.size() - 1));
        json message{{"contents", {{"en", text}}}, {"headings", {{"en", "Norvanta"}}},
                     {"include_player_ids", {playerId}}, {"data", {{"postID", "7"}}}};
        auto reply = http.Post("/push/notifications?auth=" + service_.secret, message.dump(), "application/json");
        return reply && reply->status == 200 ? json::parse(reply->body, nullptr, false) : json();
    }
    std::string port() const {
        const std::string tail = service_.link.substr(service_.link.rfind(':') + 1);
        return tail.substr(0, tail.size() - 1);
    }

    testsupport::TempFolder services_;
    e2e::StartedService service_;
};

}  // namespace pushrestart

using pushrestart::Heard;
using pushrestart::PushRelayRestartTest;

TEST_F(PushRelayRestartTest, APushForTheOldIdReachesTheRunningDeviceAfterTheRelayWasKilled) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        bool keptFileLost;
    };
    for (const Case c : {Case{"the relay keeps its devices", false}, Case{"the relay lost what it kept", true}}) {
        SCOPED_TRACE(c.what);
        const fs::path folder = services_.path() / (c.keptFileLost ? "lost" : "kept");
        fs::remove(dataFolder() / "push-player-id");  // a fresh device each time
        service_ = e2e::startRealtime(folder);
        ASSERT_FALSE(service_.link.empty()) << service_.process->errorOutput();

        auto heard = std::make_shared<Heard>();
        PushRelayConnection::Handlers handlers;
        handlers.registered = [heard](const std::string& id) { heard->registered(id); };
        handlers.received = [heard](const json& payload) { heard->received(payload); };
        auto registrations = [&] { return heard->registrations(); };
        auto bodies = [&] { return heard->bodies(); };
        PushRelayConnection device(service_.link, handlers, service_.secret);
        ASSERT_TRUE(runUntil([&] { return registrations().size() == 1; }, 60));
        const std::string id = registrations()[0];
        ASSERT_EQ(post(id, "before").value("recipients", -1), 1);
        ASSERT_TRUE(runUntil([&] { return bodies().size() == 1; }, 60));

        const std::string port = this->port();
        service_.process->kill();
        ASSERT_EQ(service_.process->wait(std::chrono::seconds(60)), 128 + SIGKILL);
        const fs::path kept = folder / "push-players.json";
        if (c.keptFileLost) {
            ASSERT_TRUE(fs::remove(kept));
        } else {
            EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(platform::foundation::readWholeFile(kept).value_or("").find(service_.secret), std::string::npos);
        }
        service_ = e2e::startRealtime(folder, port);
        ASSERT_EQ(service_.link, "http://127.0.0.1:" + port + "/") << service_.process->errorOutput();

        if (c.keptFileLost) {
            // The device finds itself forgotten and registers again, under the id it had.
            ASSERT_TRUE(runUntil([&] { return registrations().size() == 2; }, 60));
        }
        // Kept for the device while its line reconnects, or handed to it at once.
        EXPECT_EQ(post(id, "after").value("recipients", -1), 1);
        ASSERT_TRUE(runUntil([&] { return bodies().size() == 2; }, 60));
        EXPECT_EQ(bodies(), (std::vector<std::string>{"before", "after"}));
        for (const auto& again : registrations()) EXPECT_EQ(again, id);
        service_.process->kill();
    }
}

#endif
