// Two users chat live through the built executable: two norvanta processes side by side, each
// with its own data folder, against one development back end (with its sample owners) and one
// realtime-database service with its push relay. Bernd waits in his recent-chat list (a new
// account's chat notifications are on). Anna opens Bernd's page from her nearby grid and
// writes; while she is still in the chat, Bernd's list shows her with the message and an
// unread count, and his device gets the chat push. Bernd opens the chat (the count goes to
// zero) and answers; Anna sees the answer arrive. Bernd then opens the push he received: the
// conversation with Anna becomes the window's root, and its back button leads to the
// recent-chat list.
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/AppSession.hpp"
#include "e2e/ScreenQueries.hpp"
#include "platform/database/Database.hpp"
#include "support/ChildProcess.hpp"
#include "support/Harness.hpp"
#include "support/RawConnection.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND) && defined(NORVANTA_REALTIME)

using e2e::Session;
using e2e::bubbles;
using e2e::hasOverlay;
using e2e::shows;
using nlohmann::json;
using platform::database::Database;
using platform::database::DatabaseOptions;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using testsupport::ChildProcess;
using testsupport::TempFolder;

namespace {

// The payload of the last push the application logged as received (--log), if any.
json lastReceivedPush(const std::string& log) {
    const std::string mark = "Push received -> ";
    auto at = log.rfind(mark);
    if (at == std::string::npos) return nullptr;
    at += mark.size();
    return json::parse(log.substr(at, log.find('\n', at) - at), nullptr, false);
}

class ChatJourneyTest : public testsupport::Harness {
protected:
    void SetUp() override {
        backend_ = e2e::startDevBackend(services_.path() / "backend", true);
        ASSERT_FALSE(backend_.link.empty()) << backend_.process->errorOutput();
        database_ = e2e::startRealtime(services_.path() / "realtime");
        ASSERT_FALSE(database_.link.empty()) << database_.process->errorOutput();
        // A thousand idle event streams stay open on the service all along: the chat goes
        // through beside them.
        if (testsupport::allowOpenFiles(2500)) {
            const int port = std::stoi(database_.link.substr(database_.link.rfind(':') + 1));
            for (int i = 0; i < 1000; ++i) {
                testsupport::RawConnection stream(port);
                ASSERT_TRUE(stream.send("GET /Idle/" + std::to_string(i) + ".json?auth=" + database_.secret +
                                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n"));
                ASSERT_TRUE(stream.readUntil("\r\n\r\n"));
                idleStreams_.push_back(std::move(stream));
            }
        }
        // The test looks at the shared tree as a third device would.
        DatabaseOptions options;
        options.link = database_.link;
        options.auth = database_.secret;
        watcher_ = Database::connect(options);
    }
    void TearDown() override {
        watcher_.reset();
        if (database_.process) database_.process->kill();
        if (backend_.process) backend_.process->kill();
    }
    // One user's terminal on the shared services, logged in with a sample owner's account.
    std::unique_ptr<Session> logIn(const std::filesystem::path& data, const std::string& email) {
        std::vector<std::string> settings{"--log"};
        for (auto& setting : e2e::realtimeSettings(database_)) settings.push_back(setting);
        auto s = std::make_unique<Session>(backend_.link, data, settings);
        EXPECT_TRUE(s->waitForScreen("MainViewController"));
        s->ok("tap btnLogin");
        EXPECT_TRUE(s->waitForScreen("LoginViewController"));
        s->ok("type tfEmail " + email);
        s->ok("type tfPassword walkies");
        s->ok("tap btnLogin");
        EXPECT_TRUE(s->waitForScreen("ZoriZodViewController"));
        return s;
    }
    // Keeps `value` current with the shared tree at `path`.
    platform::database::DatabaseHandle follow(const std::string& path, json& value) {
        return watcher_->reference(path).observe(DataEventType::value,
                                                 [&value](const DataSnapshot& s) { value = s.value(); });
    }

    TempFolder services_, dataAnna_, dataBernd_;
    e2e::StartedService backend_, database_;
    std::vector<testsupport::RawConnection> idleStreams_;
    std::shared_ptr<Database> watcher_;
};

}  // namespace

TEST_F(ChatJourneyTest, AnnaWritesFromBerndsPageBerndAnswersLiveAndHisPushOpensTheConversation) {
    json users;
    auto usersHandle = follow("Users", users);
    auto idOf = [&](const std::string& email) {
        if (users.is_object())
            for (auto& [id, record] : users.items())
                if (record.is_object() && record.value("email", "") == email) return id;
        return std::string();
    };

    // Bernd: signed in, chat notifications on, waiting in his recent-chat list.
    auto berndTerminal = logIn(dataBernd_.path(), "bernd@example.org");
    auto& bernd = *berndTerminal;
    ASSERT_TRUE(runUntil([&] { return !idOf("bernd@example.org").empty(); }, 30));
    const std::string berndId = idOf("bernd@example.org");
    // His device is known to the push relay once his grid has stored its player id.
    ASSERT_TRUE(runUntil([&] { return !users[berndId].value("device_token", "").empty(); }, 30));
    json berndsSettings;
    auto settingsHandle = follow("Notifications/" + berndId, berndsSettings);
    ASSERT_TRUE(runUntil([&] { return berndsSettings.is_object() && berndsSettings.value("noti_status", "") == "online"; }, 30))
        << "chat notifications are on for a new account";
    bernd.ok("tap btnChat");
    ASSERT_TRUE(bernd.waitForScreen("ChatListVC"));

    // Anna: Bernd's page from her grid, then the chat from his page.
    auto annaTerminal = logIn(dataAnna_.path(), "anna@example.org");
    auto& anna = *annaTerminal;
    ASSERT_TRUE(runUntil([&] { return !idOf("anna@example.org").empty(); }, 30));
    const std::string annaId = idOf("anna@example.org");
    ASSERT_TRUE(anna.waitFor([](const json& s) {
        return shows(s, "collectionView[0].lblUsername", "Bernd, 45") && !hasOverlay(s);
    }));
    anna.ok("select collectionView 0");
    ASSERT_TRUE(anna.waitForScreen("DogPartnerDetailViewController"));
    EXPECT_TRUE(shows(anna.screen(), "lblName", "Bernd, 45"));
    anna.ok("tap btnChat");
    ASSERT_TRUE(anna.waitFor([](const json& s) {
        return s.value("screen", "") == "ChatViewController" && shows(s, "lblName", "Bernd, 45");
    }));
    anna.ok("type txtView Walk at six?");
    anna.ok("tap btnSend");
    ASSERT_TRUE(anna.waitFor([](const json& s) { return bubbles(s) == std::vector<std::string>{"Walk at six?"}; }));

    // Bernd's list shows her at once, with the message and one unread; his device gets the push.
    json berndsEntry;
    auto entryHandle = follow("RecentChatUserList/" + berndId + "/" + annaId, berndsEntry);
    ASSERT_TRUE(bernd.waitFor([](const json& s) {
        return s.value("screen", "") == "ChatListVC" && shows(s, "tablview[0].lblsername", "Anna, 31") &&
               shows(s, "tablview[0].lblLastMessage", "Walk at six?");
    }));
    ASSERT_TRUE(runUntil([&] { return berndsEntry.is_object() && berndsEntry.value("unReadMessageCount", -1) == 1; }, 30))
        << berndsEntry.dump();
    auto banner = bernd.waitForReport("notification");
    EXPECT_EQ(banner.value("message", ""), "notification: Norvanta: Walk at six?");
    json push = lastReceivedPush(bernd.errorOutput());
    ASSERT_TRUE(push.is_object()) << bernd.errorOutput();

    // Bernd opens the chat: the count goes to zero; he answers, and Anna sees it live.
    bernd.ok("select tablview 0");
    ASSERT_TRUE(bernd.waitFor([](const json& s) {
        return s.value("screen", "") == "ChatViewController" && bubbles(s) == std::vector<std::string>{"Walk at six?"} &&
               shows(s, "lblName", "Anna, 31");
    }));
    ASSERT_TRUE(runUntil([&] { return berndsEntry.value("unReadMessageCount", -1) == 0; }, 30)) << berndsEntry.dump();
    bernd.ok("type txtView Yes, at the park");
    bernd.ok("tap btnSend");
    ASSERT_TRUE(anna.waitFor([](const json& s) {
        return s.value("screen", "") == "ChatViewController" &&
               bubbles(s) == std::vector<std::string>{"Walk at six?", "Yes, at the park"};
    }));

    // The push Bernd received, opened: the conversation with Anna as the window's root.
    bernd.ok("push " + push.dump());
    ASSERT_TRUE(bernd.waitFor([](const json& s) {
        return s.value("screen", "") == "ChatViewController" && s.value("stack", json::array()).size() == 2 &&
               bubbles(s).size() == 2 && shows(s, "lblName", "Anna, 31");
    }));
    EXPECT_EQ(bernd.screen()["stack"][0], "NavigationController");
    bernd.ok("tap btnBack");
    ASSERT_TRUE(bernd.waitForScreen("ChatListVC"));

    // The service's secret is in neither console log (--log).
    EXPECT_EQ(anna.errorOutput().find(database_.secret), std::string::npos);
    EXPECT_EQ(bernd.errorOutput().find(database_.secret), std::string::npos);
    EXPECT_EQ(anna.quit(), 0);
    EXPECT_EQ(bernd.quit(), 0);
}

#endif
