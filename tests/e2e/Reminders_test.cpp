// Local reminders through the norvanta executable: set up, listed, shown when due, kept
// across launches. The device runs in Berlin time.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/DateFormatter.hpp"
#include "platform/foundation/TimeZone.hpp"
#include "support/ChildProcess.hpp"
#include "devbackend/FakeBackend.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using testsupport::ChildProcess;

namespace {

class RemindersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(backend.start()); }

    std::unique_ptr<ChildProcess> start() {
        return std::make_unique<ChildProcess>(
            NORVANTA_EXECUTABLE,
            std::vector<std::string>{"--json", "--data", data.path().string(), "--backend", backend.hostLink(),
                                     "--location-services", "off"},
            std::map<std::string, std::string>{{"TZ", "Europe/Berlin"}});
    }
    static std::optional<json> lineWithCommand(ChildProcess& app, const std::string& command,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto line = app.readUntil(
            [&](const std::string& l) {
                auto value = json::parse(l, nullptr, false);
                return value.is_object() && value.value("command", "") == command;
            },
            timeout);
        if (!line) return std::nullopt;
        return json::parse(*line);
    }
    // The outcome of the next command, whatever its echo.
    static json nextOutcome(ChildProcess& app) {
        auto line = app.readUntil([](const std::string& l) {
            auto value = json::parse(l, nullptr, false);
            return value.is_object() && value.contains("command") && value.contains("ok");
        });
        EXPECT_TRUE(line) << "no answer; stderr: " << app.errorOutput();
        return line ? json::parse(*line) : json();
    }
    static json outcomeOf(ChildProcess& app, const std::string& command) {
        app.write(command + "\n");
        auto outcome = lineWithCommand(app, command);
        EXPECT_TRUE(outcome) << "no answer to " << command << "; stderr: " << app.errorOutput();
        return outcome.value_or(json());
    }
    // Berlin wall-clock text `seconds` from now, in the given pattern.
    static std::string berlin(double seconds, const char* pattern) {
        platform::foundation::DateFormatter formatter(pattern);
        formatter.setLocale(platform::foundation::Locale("en_US"));
        formatter.setTimeZone(*platform::foundation::TimeZone::named("Europe/Berlin"));
        return formatter.string(platform::foundation::Date::fromTimeIntervalSince1970(
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() + seconds));
    }

    testsupport::TempFolder data;
    devbackend::FakeBackend backend;
};

}  // namespace

TEST_F(RemindersTest, RemindersAreListedPastOnesClearedAndTheRepeatingOneOutlivesARestart) {
    auto app = start();
    auto set = outcomeOf(*app, "reminder-set walk_1|Time for a walk|2031-03-01 07:30:00|Mar-01, 2031|None");
    EXPECT_TRUE(set.value("ok", false)) << set.dump();
    set = outcomeOf(*app, "reminder-set feed_2|Feed the dog|2030-01-01 08:00:00|Jan-01, 2030|Every week");
    EXPECT_TRUE(set.value("ok", false)) << set.dump();
    auto listed = outcomeOf(*app, "reminders").value("message", "");
    EXPECT_NE(listed.find("walk_1 · walk reminder · Time for a walk · next 2031-03-01 07:30:00 · once"), std::string::npos)
        << listed;
    EXPECT_NE(listed.find("feed_2 · feed reminder · Feed the dog · next "), std::string::npos) << listed;
    // A one-off reminder whose day is long past is cleared, and the command says how many went.
    set = outcomeOf(*app, "reminder-set vet_3|Vet|2031-01-01 09:00:00|Jan-01, 2020|None");
    EXPECT_TRUE(set.value("ok", false)) << set.dump();
    EXPECT_EQ(outcomeOf(*app, "reminders-remove-past").value("message", ""),
              "removed 1 reminder more than a day past its date");
    listed = outcomeOf(*app, "reminders").value("message", "");
    EXPECT_EQ(listed.find("vet_3"), std::string::npos) << listed;
    EXPECT_NE(listed.find("walk_1"), std::string::npos) << listed;
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);

    app = start();
    listed = outcomeOf(*app, "reminders").value("message", "");
    EXPECT_NE(listed.find("walk_1 · walk reminder"), std::string::npos) << listed;
    EXPECT_NE(listed.find("feed_2 · feed reminder"), std::string::npos) << listed;
    EXPECT_NE(listed.find("08:00:00 · repeats"), std::string::npos) << listed;
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);
}

TEST_F(RemindersTest, AReminderIsShownWhenDueAndStillListedAsShownAfterARestart) {
    auto app = start();
    // Ready for commands before the time is taken: the reminder is set well before it is due.
    EXPECT_EQ(outcomeOf(*app, "reminders").value("message", ""), "no pending reminders");
    const std::string soon = berlin(5, "yyyy-MM-dd HH:mm:ss");
    auto set = outcomeOf(*app, "reminder-set walk_1|Time for a walk|" + soon + "|" + berlin(5, "MMM-dd, yyyy") + "|None");
    EXPECT_TRUE(set.value("ok", false)) << set.dump();
    auto shown = lineWithCommand(*app, "notification", std::chrono::seconds(60));
    ASSERT_TRUE(shown) << app->errorOutput();
    EXPECT_EQ(shown->value("message", ""), "notification: walk reminder: Time for a walk");
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);

    app = start();
    auto listed = outcomeOf(*app, "reminders").value("message", "");
    EXPECT_EQ(listed.find("walk_1"), std::string::npos) << "no longer pending: " << listed;
    EXPECT_NE(listed.find("shown " + soon + ": walk reminder: Time for a walk"), std::string::npos) << listed;
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);
}

TEST_F(RemindersTest, ARefusedReminderLeavesThePendingOneOfItsIdAndOneTakenReplacesIt) {
    auto app = start();
    auto set = outcomeOf(*app, "reminder-set r20|first|2031-01-01 09:00:00|Jan-01, 2031|None");
    EXPECT_TRUE(set.value("ok", false)) << set.dump();
    set = outcomeOf(*app, "reminder-set r20|replacement|2020-01-01 09:00:00|Jan-01, 2020|None");
    EXPECT_FALSE(set.value("ok", true)) << set.dump();
    EXPECT_NE(set.value("message", "").find("never match a date"), std::string::npos) << set.dump();
    auto listed = outcomeOf(*app, "reminders").value("message", "");
    EXPECT_NE(listed.find("r20 · r20 reminder · first · next 2031-01-01 09:00:00 · once"), std::string::npos) << listed;

    set = outcomeOf(*app, "reminder-set r20|second|2032-01-01 09:00:00|Jan-01, 2032|None");
    EXPECT_TRUE(set.value("ok", false)) << set.dump();
    listed = outcomeOf(*app, "reminders").value("message", "");
    EXPECT_NE(listed.find("r20 · r20 reminder · second · next 2032-01-01 09:00:00"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("first"), std::string::npos) << listed;
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);
}

TEST_F(RemindersTest, TextThatIsNoUTF8IsRepairedWhereItEntersAndKeptAcrossARestart) {
    const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        std::string id, body, shownId, shownBody;
    };
    const std::vector<Case> cases = {
        {"r\xD0", "Walk", "r" + bad, "Walk"},
        {"feed_1", "Food \xFF\xFE now", "feed_1", "Food " + bad + bad + " now"},
        {"\xE2\x82_2", "\xC3", bad + "_2", bad},
    };
    auto app = start();
    for (const auto& c : cases) {
        app->write("reminder-set " + c.id + "|" + c.body + "|2031-01-01 09:00:00|Jan-01, 2031|Every day\n");
        auto set = nextOutcome(*app);
        EXPECT_TRUE(set.value("ok", false)) << set.dump();
        EXPECT_EQ(set.value("message", "").rfind("reminder set: " + c.shownId + " · ", 0), 0u) << set.dump();
    }
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0) << app->errorOutput();

    app = start();
    auto listed = outcomeOf(*app, "reminders").value("message", "");
    for (const auto& c : cases)
        EXPECT_NE(listed.find(c.shownId + " · " + c.shownId.substr(0, c.shownId.find('_')) + " reminder · " + c.shownBody),
                  std::string::npos)
            << listed;
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);
}

TEST_F(RemindersTest, AReminderTheDataFolderCannotKeepIsAnsweredAsNotSet) {
    auto app = start();
    EXPECT_EQ(outcomeOf(*app, "reminders").value("message", ""), "no pending reminders");
    // The store's file cannot be written while the application runs: its place is taken by a
    // folder, which stops the write for every user, root included (permissions would not).
    const auto store = data.path() / "pending-notifications.json";
    ASSERT_TRUE(std::filesystem::create_directory(store));
    auto set = outcomeOf(*app, "reminder-set w1|Walk|2031-01-01 09:00:00|Jan-01, 2031|Every day");
    EXPECT_FALSE(set.value("ok", true)) << set.dump();
    EXPECT_NE(set.value("message", "").find("the reminder was not set: The notification could not be stored"),
              std::string::npos)
        << set.dump();
    EXPECT_EQ(outcomeOf(*app, "reminders").value("message", ""), "no pending reminders");
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);

    std::filesystem::remove(store);
    app = start();
    EXPECT_EQ(outcomeOf(*app, "reminders").value("message", ""), "no pending reminders");
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);
}
