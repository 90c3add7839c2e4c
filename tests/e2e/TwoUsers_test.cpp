// Two users side by side: two norvanta processes, each with its own data folder, against one
// development back end and one realtime-database service, all separate programs. What one
// writes to the shared tree the other side reads, and a restart of the service in the middle
// of the session loses no write.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/database/Database.hpp"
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

// Starts a service and reads the link it names on its first line.
std::string linkOf(ChildProcess& service) {
    auto line = service.readLine(std::chrono::seconds(30));
    if (!line) return "";
    auto at = line->find("http://");
    if (at == std::string::npos) return "";
    return line->substr(at, line->find(' ', at) - at);
}

// One user's terminal (--json), signed in by e-mail.
class Terminal {
public:
    Terminal(const std::string& backend, const std::string& database, const std::filesystem::path& data)
        : app_(NORVANTA_EXECUTABLE, {"--json", "--data", data.string(), "--backend", backend, "--website", backend,
                                     "--location-services", "off", "--set", "databaseLink=" + database, "--set",
                                     "pushRelayLink=" + database}) {}

    bool command(const std::string& line) {
        app_.write(line + "\n");
        json outcome;
        auto found = app_.readUntil(
            [&](const std::string& l) {
                auto value = json::parse(l, nullptr, false);
                if (value.is_object() && value.contains("screen")) screen_ = value.value("screen", "");
                if (value.is_object() && value.value("command", "") == line) outcome = value;
                return !outcome.is_null();
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(found) << "no answer to " << line << "; stderr: " << app_.errorOutput();
        EXPECT_EQ(outcome.value("ok", false), true) << line << ": " << outcome.dump();
        return found.has_value();
    }
    bool waitForScreen(const std::string& name) {
        if (screen_ == name) return true;
        auto found = app_.readUntil(
            [&](const std::string& l) {
                auto value = json::parse(l, nullptr, false);
                if (value.is_object() && value.contains("screen")) screen_ = value.value("screen", "");
                return screen_ == name;
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(found) << "no " << name << "; stderr: " << app_.errorOutput();
        return found.has_value();
    }
    void logIn(const std::string& email, const std::string& password) {
        ASSERT_TRUE(waitForScreen("MainViewController"));
        command("tap btnLogin");
        ASSERT_TRUE(waitForScreen("LoginViewController"));
        command("type tfEmail " + email);
        command("type tfPassword " + password);
        command("tap btnLogin");
        ASSERT_TRUE(waitForScreen("ProfileRegisterViewController"));
    }
    int quit() {
        app_.write("quit\n");
        return app_.wait(std::chrono::seconds(30)).value_or(-1);
    }

private:
    ChildProcess app_;
    std::string screen_;
};

class TwoUsersTest : public testsupport::Harness {
protected:
    void SetUp() override {
        backendProcess_ = std::make_unique<ChildProcess>(
            NORVANTA_DEVBACKEND, std::vector<std::string>{"--port", "0", "--data", (services_.path() / "backend").string()});
        backend_ = linkOf(*backendProcess_);
        ASSERT_FALSE(backend_.empty()) << backendProcess_->errorOutput();
        startDatabase("0");
        ASSERT_FALSE(database_.empty());
        for (const char* email : {"ann@example.org", "bob@example.org"}) {
            httplib::Client http("127.0.0.1", std::stoi(backend_.substr(backend_.rfind(':') + 1)));
            json body{{"register_type", "manual"}, {"email", email}, {"password", "walkies42"}};
            auto reply = http.Post("/app/backend/app/users/register", body.dump(), "application/json");
            ASSERT_TRUE(reply && reply->status == 200);
        }
        // The test watches the shared tree as a third device would.
        DatabaseOptions options;
        options.link = database_;
        watcher_ = Database::connect(options);
    }
    void TearDown() override {
        watcher_.reset();
        if (databaseProcess_) databaseProcess_->kill();
        if (backendProcess_) backendProcess_->kill();
    }
    void startDatabase(const std::string& port) {
        databaseProcess_ = std::make_unique<ChildProcess>(
            NORVANTA_REALTIME, std::vector<std::string>{"--port", port, "--data", (services_.path() / "realtime").string()});
        database_ = linkOf(*databaseProcess_);
    }
    void stopDatabase() {
        ::kill(databaseProcess_->pid(), SIGTERM);
        EXPECT_EQ(databaseProcess_->wait(std::chrono::seconds(30)), 0);
    }

    TempFolder services_, dataA_, dataB_;
    std::string backend_, database_;
    std::unique_ptr<ChildProcess> backendProcess_, databaseProcess_;
    std::shared_ptr<Database> watcher_;
};

}  // namespace

TEST_F(TwoUsersTest, EachSeesTheOthersPresenceAndTheServiceRestartLosesNoWrite) {
    Terminal ann(backend_, database_, dataA_.path());
    ann.logIn("ann@example.org", "walkies42");
    Terminal bob(backend_, database_, dataB_.path());
    bob.logIn("bob@example.org", "walkies42");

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
    ann.command("background");
    ASSERT_TRUE(runUntil([&] { return users[annId].value("status", "") == "Offline"; }, 30));
    EXPECT_TRUE(users[annId]["time_stamp"].is_number());
    ann.command("foreground");
    ASSERT_TRUE(runUntil([&] { return users[annId].value("status", "") == "Online"; }, 30));

    // The service stops mid-session; Ann goes offline meanwhile; the service comes back on
    // the same port with the same folder, and her write arrives.
    std::string port = database_.substr(database_.rfind(':') + 1);
    port.pop_back();  // the trailing "/"
    stopDatabase();
    ann.command("background");
    bob.command("background");
    startDatabase(port);
    ASSERT_EQ(database_, "http://127.0.0.1:" + port + "/");
    ASSERT_TRUE(runUntil([&] {
        return users[annId].value("status", "") == "Offline" && users[bobId].value("status", "") == "Offline";
    }, 60));

    EXPECT_EQ(ann.quit(), 0);
    EXPECT_EQ(bob.quit(), 0);
}

#endif
