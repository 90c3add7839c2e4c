// Two users side by side: two norvanta processes, each with its own data folder, against one
// development back end and one realtime-database service, all separate programs. What one
// writes to the shared tree the other side reads, and a restart of the service in the middle
// of the session loses no write.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/database/Database.hpp"
#include "e2e/AppSession.hpp"
#include "support/ChildProcess.hpp"
#include "support/Harness.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND) && defined(NORVANTA_REALTIME)

using nlohmann::json;
using platform::database::Database;
using platform::database::DatabaseOptions;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using testsupport::ChildProcess;
using testsupport::TempFolder;

namespace {

// One user's terminal, sharing the realtime database and the push relay.
std::unique_ptr<e2e::Session> terminal(const std::string& backend, const e2e::StartedService& database,
                                       const std::filesystem::path& data) {
    return std::make_unique<e2e::Session>(backend, data, e2e::realtimeSettings(database));
}

void logIn(e2e::Session& s, const std::string& email, const std::string& password) {
    s.typeLogin(email, password);
    ASSERT_TRUE(s.waitForScreen("ProfileRegisterViewController"));
}

class TwoUsersTest : public testsupport::Harness {
protected:
    void SetUp() override {
        backend_ = e2e::startDevBackend(services_.path() / "backend", false);
        ASSERT_FALSE(backend_.link.empty()) << backend_.process->errorOutput();
        startDatabase("0");
        ASSERT_FALSE(database_.link.empty());
        for (const char* email : {"ann@example.org", "bob@example.org"}) {
            httplib::Client http("127.0.0.1", std::stoi(backend_.link.substr(backend_.link.rfind(':') + 1)));
            json body{{"register_type", "manual"}, {"email", email}, {"password", "walkies42"}};
            auto reply = http.Post("/app/backend/app/users/register", body.dump(), "application/json");
            ASSERT_TRUE(reply && reply->status == 200);
        }
        // The test watches the shared tree as a third device would.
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
    void startDatabase(const std::string& port) {
        database_ = e2e::startRealtime(services_.path() / "realtime", port);
    }
    void stopDatabase() {
        ::kill(database_.process->pid(), SIGTERM);
        EXPECT_EQ(database_.process->wait(std::chrono::seconds(30)), 0);
    }

    TempFolder services_, dataA_, dataB_;
    e2e::StartedService backend_, database_;
    std::shared_ptr<Database> watcher_;
};

}  // namespace

TEST_F(TwoUsersTest, EachSeesTheOthersPresenceAndTheServiceRestartLosesNoWrite) {
    auto annTerminal = terminal(backend_.link, database_, dataA_.path());
    auto& ann = *annTerminal;
    logIn(ann, "ann@example.org", "walkies42");
    auto bobTerminal = terminal(backend_.link, database_, dataB_.path());
    auto& bob = *bobTerminal;
    logIn(bob, "bob@example.org", "walkies42");

    // Both records are in the one shared tree, each written by its own process.
    std::map<std::string, json> users;
    auto handle = watcher_->reference("Users").observe(DataEventType::value, [&](const DataSnapshot& s) {
        users.clear();
        for (const auto& child : s.children()) users[child.key()] = child.value();
    });
    ASSERT_TRUE(runUntil([&] { return users.size() == 2; }, 30));
    std::string annId, bobId;
    for (auto& [id, record] : users) (record.value("email", "") == "ann@example.org" ? annId : bobId) = id;
    ASSERT_FALSE(annId.empty());
    ASSERT_FALSE(bobId.empty());
    EXPECT_EQ(users[annId].value("status", ""), "Online");

    // Ann leaves and comes back: the other side sees her go offline and come online.
    ann.ok("background");
    ASSERT_TRUE(runUntil([&] { return users[annId].value("status", "") == "Offline"; }, 30));
    EXPECT_TRUE(users[annId]["time_stamp"].is_number());
    ann.ok("foreground");
    ASSERT_TRUE(runUntil([&] { return users[annId].value("status", "") == "Online"; }, 30));

    // The service stops mid-session; Ann goes offline meanwhile; the service comes back on
    // the same port with the same folder, and her write arrives.
    std::string port = database_.link.substr(database_.link.rfind(':') + 1);
    port.pop_back();  // the trailing "/"
    stopDatabase();
    ann.ok("background");
    bob.ok("background");
    startDatabase(port);
    ASSERT_EQ(database_.link, "http://127.0.0.1:" + port + "/");
    ASSERT_TRUE(runUntil([&] {
        return users[annId].value("status", "") == "Offline" && users[bobId].value("status", "") == "Offline";
    }, 60));

    EXPECT_EQ(ann.quit(), 0);
    EXPECT_EQ(bob.quit(), 0);
}

#endif
