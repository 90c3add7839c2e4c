// The norvanta executable run as a user would: started with a data folder against a fake back
// end, talked to over standard input and output with --json.
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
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

// Runs the built executable as a child process, sends it command lines on standard input and
// checks the JSON lines it prints, its exit status and the files it leaves. The fixture holds a
// temporary data folder and a fake back end, which must be running before start(), as its link
// goes on the command line. Screens and outcomes share one output stream and are told apart by
// their keys. Files are read after the process has ended, or polled while it runs. A derived
// fixture runs tables of starts that must be refused before a data folder is made.
class ExecutableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no child is started
        // against a back end that is not listening.
        ASSERT_TRUE(backend.start());
        backend.reply("statusUpdate", ScriptedReply::json({{"status", "1"}, {"message", "Status updated"}}));
    }

    // The extra arguments go after the fixed ones. --json is among the fixed ones because
    // nextScreen and outcomeOf recognise nothing but JSON objects.
    std::unique_ptr<ChildProcess> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--json", "--data", data.path().string(), "--backend", backend.hostLink(),
                                      "--location-services", "off"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(NORVANTA_EXECUTABLE, args);
    }
    // The next screen printed.
    static json nextScreen(ChildProcess& app) {
        // Parsing with exceptions off turns a line that is no JSON into a discarded value.
        // is_object() is false for it, so the line is passed over instead of ending the test with
        // an exception.
        auto line = app.readUntil([](const std::string& l) {
            auto value = json::parse(l, nullptr, false);
            return value.is_object() && value.contains("screen") && value.contains("elements");
        });
        EXPECT_TRUE(line) << "no screen printed; stderr: " << app.errorOutput();
        // Without a line the caller gets a null value: indexing it by key gives null again, so the
        // caller's expectations fail one by one and the test still runs on.
        return line ? json::parse(*line) : json();
    }
    // The outcome line of the command just sent.
    static json outcomeOf(ChildProcess& app, const std::string& command) {
        app.write(command + "\n");
        // The match is on the whole echoed command, so this works for commands that are repeated
        // exactly as sent. One whose echo is masked or shortened would run into the timeout. The
        // is_object() test has to come first, since value() throws on anything else.
        auto line = app.readUntil([&](const std::string& l) {
            auto value = json::parse(l, nullptr, false);
            return value.is_object() && value.value("command", "") == command;
        });
        EXPECT_TRUE(line) << "no answer to " << command << "; stderr: " << app.errorOutput();
        return line ? json::parse(*line) : json();
    }
    // A missing or incomplete file gives a discarded value, on which value() throws. Call it once
    // the process has ended and the file is written.
    json storedDefaults() const {
        std::ifstream in(data.path() / "defaults.json");
        return json::parse(in, nullptr, false);
    }
    // May be called while the application is rewriting the file. A read that finds it missing or
    // half written gives a discarded value, which databaseStatusBecomes takes as "not yet".
    json databaseTree() const {
        std::ifstream in(data.path() / "realtime-database.json");
        return json::parse(in, nullptr, false);
    }
    // Waits (real time) until the database file shows the status.
    bool databaseStatusBecomes(const std::string& status) const {
        // The steady clock keeps the 30 seconds right even if the system time is changed during
        // the test.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            auto tree = databaseTree();
            // "7" is the userId that the signed-in test puts into defaults.json. The defaults for
            // a missing user or status make an unfinished tree compare as an empty status, so the
            // polling goes on.
            if (tree.is_object() && tree.contains("Users") && tree["Users"].value("7", json::object()).value("status", "") == status)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // A request without a status adds an empty text to the list instead of being dropped, so a
    // comparison with the expected list still notices it.
    std::vector<std::string> reportedStatuses() const {
        std::vector<std::string> out;
        for (const auto& r : backend.requests("statusUpdate")) out.push_back(r.json().value("status", ""));
        return out;
    }

    // Members are destroyed in reverse order and after the locals of the test body: first the
    // child held there, then the back end, and the folder last.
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
    // Counted after the process has ended, so a report sent late, during shutdown, would be
    // counted too.
    EXPECT_EQ(backend.requestCount(), 0u) << "nobody signed in: no presence report";
}

TEST_F(ExecutableTest, ASignedInUserGetsTheTabContainerAndPresenceFollowsTheApplication) {
    // The stream is a temporary: it is closed, and the text written out, at the end of this
    // statement. The application started next therefore finds the complete file and takes the user
    // as signed in.
    std::ofstream(data.path() / "defaults.json") << json{{"RegisterStatus", "Success"}, {"userId", "7"}}.dump();
    auto app = start();
    auto screen = nextScreen(*app);
    ASSERT_FALSE(screen["stack"].empty());
    // The bottom of the stack is the container, while "screen" names the controller shown inside
    // it.
    EXPECT_EQ(screen["stack"][0], "TabsController");
    EXPECT_EQ(screen["screen"], "ZoriZodViewController");
    // The number is the total since the back end started, not the number of new requests, hence 1,
    // 2 and 3 in the steps of this test.
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_TRUE(databaseStatusBecomes("Online"));

    EXPECT_EQ(outcomeOf(*app, "background")["ok"], true);
    EXPECT_TRUE(databaseStatusBecomes("Offline"));
    EXPECT_TRUE(databaseTree()["Users"]["7"]["time_stamp"].is_number());
    // The "Offline" report must have arrived before "foreground" is sent, because the list
    // compared below depends on the order of arrival.
    ASSERT_TRUE(backend.waitForRequests(2));
    EXPECT_EQ(outcomeOf(*app, "foreground")["ok"], true);
    EXPECT_TRUE(databaseStatusBecomes("Online"));
    ASSERT_TRUE(backend.waitForRequests(3));
    EXPECT_EQ(reportedStatuses(), (std::vector<std::string>{"Online", "Offline", "Online"}));

    // The end of input ends it cleanly: resign active, terminate, the file written.
    app->closeInput();
    EXPECT_EQ(app->wait(), 0);
    // One read is enough here, without polling: the process has ended and no longer writes the
    // file.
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
    // All the cases go to the same process, so each answer also shows that the refusal before it
    // did no lasting harm. The numbers lie just outside the ranges: 95 is above 90 and 181 above
    // 180. Messages are searched for a part, as they may say more than the table does.
    for (const Case& c : {Case{"frobnicate", "unknown command \"frobnicate\""},
                          Case{"tap btnNothing", "no element \"btnNothing\""},
                          Case{"push {\"custom\": ", "push: malformed JSON"},
                          Case{"push [1, 2]", "push needs a JSON object"},
                          Case{"push", "usage: push"},
                          Case{"location 95 13", "the latitude 95 is out of range (-90 to 90)"},
                          Case{"location 52 181", "the longitude 181 is out of range (-180 to 180)"},
                          Case{"wait soon", "usage: wait SECONDS"},
                          Case{"foreground", "the application is active"},
                          Case{"open-url", "usage: open-url"},
                          Case{"reminder-set x|Walk|2031-01-01 09:00:00|Jan-01, 2031|Weekly",
                               "REPEAT takes \"Every day\", \"Every week\", \"Every month\", \"Every year\" or \"None\" "
                               "(once), not \"Weekly\""}}) {
        auto outcome = outcomeOf(*app, c.command);
        EXPECT_EQ(outcome["ok"], false) << c.command;
        EXPECT_NE(outcome.value("message", "").find(c.message), std::string::npos) << outcome.dump();
    }
    // A push of the wrong shape is taken and leaves the screen where it was.
    EXPECT_EQ(outcomeOf(*app, R"(push {"custom": "nothing here"})")["ok"], true);
    // Every command has its outcome line; a wait's comes when it is over.
    auto waited = outcomeOf(*app, "wait 0.05");
    // The whole object is compared, so an additional key in the outcome fails the test as well.
    EXPECT_EQ(waited, (json{{"command", "wait 0.05"}, {"ok", true}, {"message", "waited 0.05 seconds"}}));
    auto help = outcomeOf(*app, "help").value("message", "");
    // The line breaks on both sides make this match a complete line of the help: two spaces, the
    // command and nothing after it.
    EXPECT_NE(help.find("\n  background\n"), std::string::npos) << help;
    EXPECT_NE(help.find("\n  tap ID\n"), std::string::npos) << "one command a line, with its arguments: " << help;
    EXPECT_EQ(outcomeOf(*app, "show")["ok"], true);
    const auto& lines = app->output();
    // Guards the index below: with fewer than two lines the unsigned subtraction would wrap round
    // to a huge number.
    ASSERT_GE(lines.size(), 2u);
    // outcomeOf has just returned with the outcome of "show", so the last line is that outcome and
    // the one before it is the screen.
    EXPECT_EQ(json::parse(lines[lines.size() - 2])["screen"], first["screen"]) << "the outcome follows the screen";
    // The one reminder-set sent in this test was refused for its repeat value, so there is no
    // reminder to remove.
    EXPECT_EQ(outcomeOf(*app, "reminders-remove-past").value("message", ""),
              "no reminder is more than a day past its date: none removed");
    EXPECT_EQ(outcomeOf(*app, "quit")["ok"], true);
    EXPECT_EQ(app->wait(), 0);
}

TEST_F(ExecutableTest, ALineOverTheReadersLimitIsRefusedWholeAndOneAtTheLimitIsCarriedOut) {
    auto app = start();
    nextScreen(*app);
    // Takes the next outcome whatever its command. The echo of a refused line is cut short, so
    // outcomeOf, which compares the whole command, would not find it.
    auto nextOutcome = [&] {
        auto line = app->readUntil([](const std::string& l) {
            auto value = json::parse(l, nullptr, false);
            return value.is_object() && value.contains("command") && value.contains("ok");
        });
        EXPECT_TRUE(line) << "no answer; stderr: " << app->errorOutput();
        return line ? json::parse(*line) : json();
    };
    const std::size_t limit = std::size_t{1} << 20;
    // A text typed into a field would be masked in the outcome; an element's name shows as given.
    const std::string command = "tap ";
    // One byte over the limit, and a line half as long again: neither is carried out in part.
    for (std::size_t length : {limit + 1, limit + limit / 2}) {
        // The length counts the four bytes of "tap " but not the newline: 4 + 1048573 = 1048577
        // for the first round.
        app->write(command + std::string(length - command.size(), 'x') + "\n");
        auto outcome = nextOutcome();
        EXPECT_EQ(outcome["ok"], false) << length;
        EXPECT_EQ(outcome.value("command", "").rfind("tap xxx", 0), 0u) << length;
        EXPECT_LT(outcome.value("command", "").size(), 100u) << "only the start of the line is repeated";
        EXPECT_NE(outcome.value("message", "").find("longer than 1048576 bytes (1 MiB)"), std::string::npos)
            << outcome.dump().substr(0, 300);
    }
    // At the limit the line is whole, and the command runs (here: it finds no such element).
    app->write(command + std::string(limit - command.size(), 'x') + "\n");
    auto outcome = nextOutcome();
    EXPECT_EQ(outcome["ok"], false);
    EXPECT_EQ(outcome.value("message", "").rfind("no element \"xxx", 0), 0u) << outcome.value("message", "").substr(0, 300);
    EXPECT_EQ(outcome.value("command", "").size(), limit) << "the whole line";
    EXPECT_EQ(outcomeOf(*app, "quit")["ok"], true);
    EXPECT_EQ(app->wait(), 0);
}

// Each refused start is a process of its own: the table is split by source so that no
// test starts many processes on a loaded machine.
struct RefusedStart {
    // May be empty if the environment is not: expectRefused labels its failures with the first
    // argument or, without one, with the first variable's name.
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    // In the tables below this is 2 for a bad option or setting and 1 for a data folder that
    // cannot be used.
    int status;
    std::string message;  // on standard error
};

class RefusedStartTest : public ExecutableTest {
protected:
    void SetUp() override {
        // Has to run first, although the files made here need just the folder: the base version
        // starts the back end and would otherwise be skipped by the override.
        ExecutableTest::SetUp();
        std::ofstream(data.path() / "plain-file") << "x";
        std::ofstream(data.path() / "numbers.json") << R"({"requestTimeoutSeconds": 30})";
        std::ofstream(data.path() / "typo.json") << R"({"requestTimeoutSecond": "30"})";
        std::ofstream(data.path() / "bad-link.json") << R"({"databaseLink": "127.0.0.1:9000"})";
    }
    std::string path(const char* name) const { return (data.path() / name).string(); }
    void expectRefused(const std::vector<RefusedStart>& cases) {
        // Names a folder that nobody creates, so that its absence after the run shows how early
        // the start was refused.
        const std::string fresh = path("fresh");
        for (const auto& c : cases) {
            auto arguments = c.arguments;
            // A row that tests --data itself keeps its own folder; every other row gets the unused
            // one.
            if (std::find(arguments.begin(), arguments.end(), "--data") == arguments.end())
                arguments.insert(arguments.end(), {"--data", fresh});
            ChildProcess app(NORVANTA_EXECUTABLE, arguments, c.environment);
            std::string shown = c.arguments.empty() ? c.environment.begin()->first : c.arguments[0];
            // Waiting first means that the error output searched next is complete.
            EXPECT_EQ(app.wait(), c.status) << shown;
            EXPECT_NE(app.errorOutput().find(c.message), std::string::npos) << shown << ": " << app.errorOutput();
            EXPECT_FALSE(app.readLine(std::chrono::seconds(5))) << shown << ": nothing starts, no screen";
            EXPECT_FALSE(std::filesystem::exists(fresh)) << shown << ": refused before the data folder is made";
        }
    }
};

TEST_F(RefusedStartTest, BadOptionsStopTheStartWithTheReason) {
    expectRefused({
        {{"--frobnicate"}, {}, 2, "unknown option \"--frobnicate\""},
        {{"--backend", "notalink"}, {}, 2, "--backend: backendBaseLink takes an http:// or https:// link"},
    });
}

TEST_F(RefusedStartTest, BadSettingsOnTheCommandLineStopTheStartNamingTheKeyAndWhatItTakes) {
    expectRefused({
        {{"--set", "unknownKey=1"}, {}, 2, "unknown setting \"unknownKey\" (the settings are backendBaseLink, "},
        {{"--set", "requestTimeoutSeconds=abc"}, {}, 2, "requestTimeoutSeconds takes a number of seconds greater than 0"},
        {{"--set", "maxReplyBytes=-5"}, {}, 2, "maxReplyBytes takes a whole number of bytes"},
    });
}

TEST_F(RefusedStartTest, ABadSettingInTheEnvironmentOrAMissingSettingsFileStopsTheStart) {
    // The variable's name is NORVANTA_ followed by the setting's key in capitals:
    // requestTimeoutSeconds becomes NORVANTA_REQUESTTIMEOUTSECONDS. SetUp makes no missing.json.
    expectRefused({
        {{}, {{"NORVANTA_REQUESTTIMEOUTSECONDS", "-1"}}, 2,
         "environment variable NORVANTA_REQUESTTIMEOUTSECONDS: requestTimeoutSeconds takes a number of seconds"},
        {{}, {{"NORVANTA_SETTINGS", path("missing.json")}}, 2, "missing.json: cannot be read (No such file or directory)"},
    });
}

TEST_F(RefusedStartTest, BadSettingsFilesStopTheStartNamingTheFileTheKeyAndWhatItTakes) {
    expectRefused({
        {{}, {{"NORVANTA_SETTINGS", path("numbers.json")}}, 2,
         "numbers.json: requestTimeoutSeconds takes a text (in quotes), not a JSON number"},
        {{}, {{"NORVANTA_SETTINGS", path("typo.json")}}, 2, "typo.json: unknown setting \"requestTimeoutSecond\""},
        {{}, {{"NORVANTA_SETTINGS", path("bad-link.json")}}, 2,
         "bad-link.json: databaseLink takes an http:// or https:// link with a host"},
    });
}

TEST_F(RefusedStartTest, DataFoldersThatCannotBeUsedStopTheStartWithTheSystemsReason) {
    const std::string file = path("plain-file");
    // The reasons in brackets are the system's own error texts, and /proc and /sys are Linux
    // folders, so these rows hold on Linux.
    expectRefused({
        {{"--data", file}, {}, 1, "the data folder " + file + " cannot be created (Not a directory)"},
        {{"--data", "/proc"}, {}, 1, "/proc is not writable (No such file or directory)"},
        {{"--data", "/sys"}, {}, 1, "/sys is not writable (Permission denied)"},
    });
}

TEST_F(ExecutableTest, SettingsEverySourceCanUseAreTakenAndHelpExplainsTheOptions) {
    const std::string fresh = (data.path() / "fresh").string();
    // Settings every source can use are taken; variables named NORVANTA_ that are no setting
    // belong to scripts and are left alone.
    {
        std::ofstream(data.path() / "good.json") << R"({"requestTimeoutSeconds": "2.5", "databaseLink": ""})";
        // Three sources are used in one start: the settings file named by a variable, --set on the
        // command line and a setting given directly as a variable. An exit status of 0 after
        // "quit" shows that none of them was refused.
        ChildProcess app(NORVANTA_EXECUTABLE,
                         {"--data", fresh, "--set", "maxReplyBytes=1000", "--set", "oneSignalID=", "--location-services", "off"},
                         {{"NORVANTA_SETTINGS", (data.path() / "good.json").string()},
                          {"NORVANTA_JOBS", "3"},
                          {"NORVANTA_SKIP_TSAN", "1"},
                          {"NORVANTA_GOOGLEAPICKEY", "AIza-local"}});
        app.write("quit\n");
        EXPECT_EQ(app.wait(), 0) << app.errorOutput();
    }
    {
        ChildProcess app(NORVANTA_EXECUTABLE, {"--help"});
        EXPECT_EQ(app.wait(), 0);
        // Read after the process has ended: lines it printed before its exit can still be fetched.
        auto line = app.readLine();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->rfind("Usage: norvanta", 0), 0u);
    }
}
