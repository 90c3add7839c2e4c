// The norvanta executable fed what a careless user or an attacker would type: it answers,
// carries on and ends cleanly.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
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
using testsupport::TempFolder;

namespace {

// Feeds the executable broken bytes, numbers beyond range, secrets, very long lines, signals and
// seeded random commands, and checks that it answers, masks what it must and ends in time. start()
// launches a child on the fixture's folder or on one the caller gives; outcomeOf() sends a command
// and waits for the answer whose echo begins as expected, since masking or repair can change the
// rest. Most checks of the output come after wait(), when nothing more can be printed. One test
// runs several processes on the same folder to check that one at a time may use it.
class HostileInputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(backend.start()); }

    // Without --json among the extra arguments the child prints its text screen, and outcomeOf
    // cannot be used. A folder passed in must outlive the child.
    std::unique_ptr<ChildProcess> start(std::vector<std::string> extra = {}, const TempFolder* folder = nullptr) {
        std::vector<std::string> args{"--data", (folder ? *folder : data).path().string(), "--backend",
                                      backend.hostLink(), "--location-services", "off"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(NORVANTA_EXECUTABLE, args);
    }
    // The outcome line of a command (--json), found by the start of its echo.
    static json outcomeOf(ChildProcess& app, const std::string& command, const std::string& echoStart) {
        app.write(command + "\n");
        // A prefix is compared because the echo may differ from what was typed. Choose one long
        // enough not to fit an earlier answer that is still unread.
        auto line = app.readUntil([&](const std::string& l) {
            auto value = json::parse(l, nullptr, false);
            return value.is_object() && value.value("command", "").rfind(echoStart, 0) == 0;
        }, std::chrono::seconds(30));
        // The failure message names the start of the echo instead of the whole command, which may
        // hold a secret.
        EXPECT_TRUE(line) << "no answer to " << echoStart << "; stderr: " << app.errorOutput();
        return line ? json::parse(*line) : json();
    }
    static json outcomeOf(ChildProcess& app, const std::string& command) { return outcomeOf(app, command, command); }

    TempFolder data;
    FakeBackend backend;
};

}  // namespace

TEST_F(HostileInputTest, BytesThatAreNoTextAndNumbersOutOfRangeGetAnAnswer) {
    auto app = start({"--json"});
    ASSERT_TRUE(app->readLine(std::chrono::seconds(30))) << app->errorOutput();  // the first screen
    // Opens the login screen, which has the fields typed into below.
    EXPECT_EQ(outcomeOf(*app, "tap btnLogin")["ok"], true);
    // The byte FF cannot occur in UTF-8, so the echo carries the replacement character (EF BF BD)
    // in its place. That is why the answer is looked up by the text before the byte.
    auto typed = outcomeOf(*app, "type tfEmail a\xff", "type tfEmail a");
    EXPECT_EQ(typed["ok"], true);
    EXPECT_EQ(typed["command"], "type tfEmail a\xEF\xBF\xBD");
    auto screen = app->readUntil([](const std::string& l) { return l.find("a\xEF\xBF\xBD") != std::string::npos; },
                                 std::chrono::seconds(30));
    EXPECT_TRUE(screen) << "the field does not show the repaired text";

    // The largest double is about 1.8e308, so 1e999 and 1e400 have no finite value. They are tried
    // alone, inside an object, negative and with several commands, and must be refused like broken
    // JSON.
    for (const char* command : {"push 1e999", "push {\"a\": 1e999}", "push-arrive {\"a\": -1e999}",
                                "placemark {\"a\":1e400}"}) {
        auto outcome = outcomeOf(*app, command);
        EXPECT_EQ(outcome["ok"], false) << command;
        EXPECT_NE(outcome.value("message", "").find("malformed JSON"), std::string::npos) << outcome.dump();
    }
    // What is typed into a password field is never echoed.
    auto password = outcomeOf(*app, "type tfPassword hunter2-secret", "type tfPassword");
    // Eight asterisks stand for fourteen typed characters, so the mask does not give away the
    // length either.
    EXPECT_EQ(password["command"], "type tfPassword ********");
    app->write("quit\n");
    EXPECT_EQ(app->wait(std::chrono::seconds(60)), 0) << app->errorOutput();
    // Searches every line printed, screens included, and not just the outcome of the command.
    for (const auto& line : app->output()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(HostileInputTest, SecretsTypedAheadIntoAMisspeltFieldOrGivenAsATokenAreNeitherEchoedNorLogged) {
    // With --log the application also writes a log, so the test searches the error output as well
    // as the lines printed.
    auto app = start({"--json", "--log"});
    ASSERT_TRUE(app->readLine(std::chrono::seconds(30))) << app->errorOutput();  // the first screen
    struct Case {
        std::string command, echoStart, echoed;
    };
    // The order of the rows matters: those before "tap btnLogin" run on the first screen, those
    // after it on the login screen. Text for a field that is absent, misspelt or no text input is
    // masked too, while the e-mail address, typed into a field that exists, is shown as it is.
    const std::vector<Case> cases = {
        {"type tfPassword SECRET-ahead", "type tfPassword", "type tfPassword ********"},  // no login screen yet
        {"facebook-result token FBTOKEN-XYZ-123", "facebook-result", "facebook-result token ********"},
        {"facebook-result cancel", "facebook-result", "facebook-result cancel"},
        {"tap btnLogin", "tap", "tap btnLogin"},
        {"type tfPasswort SECRET-misspelt", "type tfPasswort", "type tfPasswort ********"},
        {"type tfPassword SECRET-field", "type tfPassword", "type tfPassword ********"},
        {"type btnLogin SECRET-button", "type btnLogin", "type btnLogin ********"},  // no text input
        {"type tfEmail anna@example.org", "type tfEmail", "type tfEmail anna@example.org"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcomeOf(*app, c.command, c.echoStart)["command"], c.echoed) << c.command;
    app->write("quit\n");
    EXPECT_EQ(app->wait(std::chrono::seconds(60)), 0) << app->errorOutput();
    for (const auto& line : app->output()) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        EXPECT_EQ(line.find("FBTOKEN"), std::string::npos) << line;
    }
    EXPECT_EQ(app->errorOutput().find("SECRET"), std::string::npos);
    EXPECT_EQ(app->errorOutput().find("FBTOKEN"), std::string::npos);
}

TEST_F(HostileInputTest, TheTextScreenShowsBytesThatAreNoTextAsReplacementCharacters) {
    auto app = start();
    app->write("tap btnLogin\ntype tfEmail a\xff\xfe\nshow\nquit\n");
    EXPECT_EQ(app->wait(std::chrono::seconds(60)), 0) << app->errorOutput();
    // The loop reads to the end of the output and remembers a match. Each of the two bad bytes
    // must give a replacement character of its own, and the quotes make sure that nothing else is
    // in the field.
    bool shown = false;
    while (auto line = app->readLine()) shown = shown || line->find("\"a\xEF\xBF\xBD\xEF\xBF\xBD\"") != std::string::npos;
    EXPECT_TRUE(shown);
}

TEST_F(HostileInputTest, ASecondNorvantaOnTheSameDataFolderEndsAtOnceAndTheFirstKeepsItsFiles) {
    // What an interrupted write left behind goes at the start.
    std::ofstream(data.path() / "defaults.json.tmp.99999.3") << "{\"half\":";
    auto first = start({"--json"});
    ASSERT_TRUE(first->readLine(std::chrono::seconds(30))) << first->errorOutput();  // it runs
    EXPECT_FALSE(std::filesystem::exists(data.path() / "defaults.json.tmp.99999.3"));
    // The first start's language default is written beside its first screen: wait for it.
    std::optional<std::string> defaultsBefore;
    // The sleep stands in the loop's step, so it is skipped when the break is reached.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        defaultsBefore = platform::foundation::readWholeFile(data.path() / "defaults.json");
        if (defaultsBefore && defaultsBefore->find("languageCode") != std::string::npos) break;
    }
    // Checked again because the loop also ends at its deadline. The copy has to be taken after the
    // first process has written its default, or that write would look like a change made by the
    // second.
    ASSERT_TRUE(defaultsBefore && defaultsBefore->find("languageCode") != std::string::npos);

    auto second = start({"--json"});
    // The first process is still running at this point, and its number must appear in the message.
    EXPECT_EQ(second->wait(std::chrono::seconds(30)), 1);
    EXPECT_NE(second->errorOutput().find("in use by another norvanta (process " + std::to_string(first->pid()) + ")"),
              std::string::npos)
        << second->errorOutput();
    EXPECT_EQ(platform::foundation::readWholeFile(data.path() / "defaults.json"), defaultsBefore);

    first->write("quit\n");
    EXPECT_EQ(first->wait(std::chrono::seconds(60)), 0);
    auto third = start({"--json"});  // the folder is free again
    ASSERT_TRUE(third->readLine(std::chrono::seconds(30))) << third->errorOutput();
    third->write("quit\n");
    EXPECT_EQ(third->wait(std::chrono::seconds(60)), 0);
    for (const char* name : {"defaults.json", "keychain.json", "realtime-database.json"}) {
        struct stat st {};
        // Not every file need exist after such short runs, so a missing one is passed over. The
        // mask removes the file type from the mode; 0600 lets the owner alone read and write.
        if (::stat((data.path() / name).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
    }
}

TEST_F(HostileInputTest, CtrlCEndsTheProcessPromptlyEvenBehindALongTypedLine) {
    auto app = start({"--json"});
    ASSERT_TRUE(app->readLine(std::chrono::seconds(30)));
    EXPECT_EQ(outcomeOf(*app, "tap btnLogin")["ok"], true);
    // The signal follows at once, without waiting for an answer, so it can arrive while the line
    // is still being worked on.
    app->write("type tfEmail " + std::string(256000, 'x') + "\n");
    ::kill(app->pid(), SIGINT);
    // Far below the minute such a line took when each character was a full edit.
    auto status = app->wait(std::chrono::seconds(15));
    ASSERT_TRUE(status) << "still running";
    // Either a normal end or 128 plus the signal's number is accepted: 130 for SIGINT, and 143 for
    // SIGTERM below.
    EXPECT_TRUE(*status == 0 || *status == 128 + SIGINT) << *status;

    // Two signals in a row end it at once.
    auto again = start({"--json"});
    // Waits for the first screen, so that the signals reach a process that is up and running.
    ASSERT_TRUE(again->readLine(std::chrono::seconds(30)));
    ::kill(again->pid(), SIGTERM);
    ::kill(again->pid(), SIGTERM);
    status = again->wait(std::chrono::seconds(15));
    ASSERT_TRUE(status);
    EXPECT_TRUE(*status == 0 || *status == 128 + SIGTERM) << *status;
}

namespace {
// Random command lines: the executable's commands with arguments of every shape (bytes that
// are no text, numbers beyond range, deep or broken JSON, long words), seeded so a failure
// can be run again.
std::vector<std::string> randomLines(unsigned seed, int count) {
    // The numbers of this generator are fixed by the C++ standard, so the same seed brings the
    // same sequence again.
    std::mt19937 random(seed);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    // "quit" must stay out of this list: it would end the process before the remaining lines are
    // read. An unknown command, a lone "#" and an empty one are included.
    const std::vector<std::string> commands = {
        "tap", "type", "return", "switch", "segment", "select", "scroll", "alert", "back", "show", "wait",
        "help", "background", "foreground", "inactive", "active", "location", "location-error", "placemark",
        "push", "push-arrive", "open-url", "network", "facebook-result", "facebook-profile", "google-result",
        "place", "pick", "share", "frobnicate", "#", ""};
    // Among these are characters cut off in the middle ("a\xc3", "\xe2\x82") and 2147483648, one
    // more than a signed 32-bit number can hold.
    const std::vector<std::string> words = {
        "btnLogin", "tfEmail", "tfPassword", "tfConPass", "lblNotRegistered", "btnRegister", "btnFb", "btnGmail",
        "shareApp", "on", "off", "0", "-1", "2147483648", "1e999", "-1e400", "nan", "inf", "OK", "cancel",
        "error", "token", "none", "0.0001", "{}", "[]", "{\"a\":1e400}", "{\"custom\":{\"a\":{\"postID\":7}}}",
        "{\"aps\":", "\xff\xfe", "a\xc3", "\xe2\x82", "😀", "..", "/", "/dev/zero", "%00", "http://x/%ff",
        "norvanta://open?x=\xff", "1|2|3|4", "|||", "\"", "\\", "\t"};
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string line = pick(commands);
        int n = static_cast<int>(random() % 4);
        for (int k = 0; k < n; ++k) line += " " + pick(words);
        // Three cases in twelve add a long tail: one byte repeated up to 3000 times, or hundreds
        // of brackets that are never closed.
        switch (random() % 12) {
            case 0: line += " " + std::string(1 + random() % 3000, static_cast<char>(random() % 256)); break;
            case 1: line += " " + std::string(2000, '[') ; break;
            case 2: line += " {\"a\":" + std::string(500, '{'); break;
            default: break;
        }
        // Replaces the whole line, since a random argument could ask for a wait of 2147483648
        // seconds. Even if all 400 lines were waits, they would take 0.4 seconds together.
        if (line.rfind("wait", 0) == 0) line = "wait 0.001";
        // The repeated byte may be a line break, which would split one entry into many commands.
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        lines.push_back(line);
    }
    return lines;
}
}  // namespace

TEST_F(HostileInputTest, RandomCommandLinesNeverEndOrStallTheProcess) {
    // Inside this loop "json" is the flag and hides the type of that name.
    for (bool json : {true, false}) {
        unsigned seed = json ? 1001u : 2002u;
        // Each round has a folder of its own, so nothing stored by the first can affect the
        // second. It is declared before the child and therefore removed after it.
        TempFolder folder;
        auto app = start(json ? std::vector<std::string>{"--json"} : std::vector<std::string>{}, &folder);
        std::string input;
        for (const auto& line : randomLines(seed, 400)) input += line + "\n";
        // All the lines go in one write with "quit" at the end, so a status of 0 means that the
        // process got through everything before it.
        app->write(input + "quit\n");
        auto status = app->wait(std::chrono::seconds(90));
        ASSERT_TRUE(status) << "seed " << seed << " did not end";
        EXPECT_EQ(*status, 0) << "seed " << seed << "; stderr: " << app->errorOutput();
    }
}
