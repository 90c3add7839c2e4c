// The norvanta executable run as a user would: started with a data folder against a fake back
// end, talked to over standard input and output with --json.
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/DataFolder.hpp"
#include "support/ChildProcess.hpp"
#include "devbackend/FakeBackend.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using testsupport::ChildProcess;
using devbackend::FakeBackend;
using devbackend::ScriptedReply;
using testsupport::TempFolder;

namespace {

class ExecutableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.start());
        backend.reply("statusUpdate", ScriptedReply::json({{"status", "1"}, {"message", "Status updated"}}));
    }

    std::unique_ptr<ChildProcess> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--json", "--data", data.path().string(), "--backend", backend.hostLink(),
                                      "--location-services", "off"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(NORVANTA_EXECUTABLE, args);
    }
    // The next screen printed.
    static json nextScreen(ChildProcess& app) {
        auto line = app.readUntil([](const std::string& l) {
            auto value = json::parse(l, nullptr, false);
            return value.is_object() && value.contains("screen") && value.contains("elements");
        });
        EXPECT_TRUE(line) << "no screen printed; stderr: " << app.errorOutput();
        return line ? json::parse(*line) : json();
    }
    // The outcome line of the command just sent.
    static json outcomeOf(ChildProcess& app, const std::string& command) {
        app.write(command + "\n");
        auto line = app.readUntil([&](const std::string& l) {
            auto value = json::parse(l, nullptr, false);
            return value.is_object() && value.value("command", "") == command;
        });
        EXPECT_TRUE(line) << "no answer to " << command << "; stderr: " << app.errorOutput();
        return line ? json::parse(*line) : json();
    }
    json storedDefaults() const {
        std::ifstream in(data.path() / "defaults.json");
        return json::parse(in, nullptr, false);
    }
    json databaseTree() const {
        std::ifstream in(data.path() / "realtime-database.json");
        return json::parse(in, nullptr, false);
    }
    // Waits (real time) until the database file shows the status.
    bool databaseStatusBecomes(const std::string& status) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            auto tree = databaseTree();
            if (tree.is_object() && tree.contains("Users") && tree["Users"].value("7", json::object()).value("status", "") == status)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<std::string> reportedStatuses() const {
        std::vector<std::string> out;
        for (const auto& r : backend.requests("statusUpdate")) out.push_back(r.json().value("status", ""));
        return out;
    }

    TempFolder data;
    FakeBackend backend;
};

}  // namespace

TEST_F(ExecutableTest, AFreshDataFolderShowsTheStartScreenAndStoresGerman) {
    auto app = start();
    auto screen = nextScreen(*app);
    EXPECT_EQ(screen["screen"], "MainViewController");
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);
    // Written beside the first screen, in the file at the latest when the process ends.
    EXPECT_EQ(storedDefaults().value("languageCode", ""), "de");
    EXPECT_EQ(backend.requestCount(), 0u) << "nobody signed in: no presence report";
}

TEST_F(ExecutableTest, ASignedInUserGetsTheTabContainerAndPresenceFollowsTheApplication) {
    std::ofstream(data.path() / "defaults.json") << json{{"RegisterStatus", "Success"}, {"userId", "7"}}.dump();
    auto app = start();
    auto screen = nextScreen(*app);
    ASSERT_FALSE(screen["stack"].empty());
    EXPECT_EQ(screen["stack"][0], "TabsController");
    EXPECT_EQ(screen["screen"], "ZoriZodViewController");
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_TRUE(databaseStatusBecomes("Online"));

    EXPECT_EQ(outcomeOf(*app, "background")["ok"], true);
    EXPECT_TRUE(databaseStatusBecomes("Offline"));
    EXPECT_TRUE(databaseTree()["Users"]["7"]["time_stamp"].is_number());
    ASSERT_TRUE(backend.waitForRequests(2));
    EXPECT_EQ(outcomeOf(*app, "foreground")["ok"], true);
    EXPECT_TRUE(databaseStatusBecomes("Online"));
    ASSERT_TRUE(backend.waitForRequests(3));
    EXPECT_EQ(reportedStatuses(), (std::vector<std::string>{"Online", "Offline", "Online"}));

    // The end of input ends it cleanly: resign active, terminate, the file written.
    app->closeInput();
    EXPECT_EQ(app->wait(), 0);
    EXPECT_EQ(databaseTree()["Users"]["7"]["status"], "Offline");
    // Resign active and terminate each reported "Offline" before the process ended.
    EXPECT_EQ(reportedStatuses(), (std::vector<std::string>{"Online", "Offline", "Online", "Offline", "Offline"}));
}

TEST_F(ExecutableTest, BadInputGetsAClearMessageAndTheApplicationCarriesOn) {
    auto app = start();
    auto first = nextScreen(*app);
    struct Case {
        const char* command;
        const char* message;
    };
    for (const Case& c : {Case{"frobnicate", "unknown command \"frobnicate\""},
                          Case{"tap btnNothing", "no element \"btnNothing\""},
                          Case{"push {\"custom\": ", "push: malformed JSON"},
                          Case{"push [1, 2]", "push needs a JSON object"},
                          Case{"push", "usage: push"},
                          Case{"location 95 13", "usage: location LAT LON"},
                          Case{"wait soon", "usage: wait SECONDS"},
                          Case{"foreground", "the application is active"},
                          Case{"open-url", "usage: open-url"}}) {
        auto outcome = outcomeOf(*app, c.command);
        EXPECT_EQ(outcome["ok"], false) << c.command;
        EXPECT_NE(outcome.value("message", "").find(c.message), std::string::npos) << outcome.dump();
    }
    // A push of the wrong shape is taken and leaves the screen where it was.
    EXPECT_EQ(outcomeOf(*app, R"(push {"custom": "nothing here"})")["ok"], true);
    app->write("wait 0.05\n");  // carried out silently
    auto shown = outcomeOf(*app, "help");
    EXPECT_NE(shown.value("message", "").find("background"), std::string::npos);
    app->write("show\n");
    EXPECT_EQ(nextScreen(*app)["screen"], first["screen"]);
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);
}

TEST_F(ExecutableTest, BadCommandLinesAndUnusableDataFoldersEndWithAMessage) {
    {
        ChildProcess app(NORVANTA_EXECUTABLE, {"--frobnicate"});
        EXPECT_EQ(app.wait(), 2);
        EXPECT_NE(app.errorOutput().find("unknown option \"--frobnicate\""), std::string::npos);
    }
    {
        std::ofstream(data.path() / "plain-file") << "x";
        ChildProcess app(NORVANTA_EXECUTABLE, {"--data", (data.path() / "plain-file" / "sub").string()});
        EXPECT_EQ(app.wait(), 1);
        EXPECT_NE(app.errorOutput().find("cannot be created"), std::string::npos);
    }
    {
        ChildProcess app(NORVANTA_EXECUTABLE, {"--data", "/proc"});
        EXPECT_EQ(app.wait(), 1);
        EXPECT_NE(app.errorOutput().find("/proc is not writable"), std::string::npos);
    }
    {
        ChildProcess app(NORVANTA_EXECUTABLE, {"--help"});
        EXPECT_EQ(app.wait(), 0);
        auto line = app.readLine();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->rfind("Usage: norvanta", 0), 0u);
    }
}
