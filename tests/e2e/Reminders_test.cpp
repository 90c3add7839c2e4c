// Local reminders through the norvanta executable: set up, listed, shown when due, kept
// across launches. The device runs in Berlin time.
#include <filesystem>
#include <map>
#include <vector>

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

// Runs the built norvanta executable as a child process, writes one command per line to it and
// checks the JSON lines it prints. The temporary data folder and the fake back end belong to the
// fixture, not to the child, so a second start() within a test finds what the first child stored.
// An answer is normally matched by its echo of the command; where the echo cannot equal what was
// sent, the next outcome is taken instead. A child is told to quit and waited for before another
// starts on the same folder.
class RemindersTest : public ::testing::Test {
protected:
    // start() passes the back end's link to the child, so the back end has to be up first. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(backend.start()); }

    // The device's locale is English unless a case names another, whatever the machine's is.
    std::unique_ptr<ChildProcess> start(const std::string& locale = "en_US.UTF-8") {
        // TZ and LC_ALL are set for the child only; the test process keeps its own zone and
        // locale, which is why berlin() names both itself.
        return std::make_unique<ChildProcess>(
            NORVANTA_EXECUTABLE,
            std::vector<std::string>{"--json", "--data", data.path().string(), "--backend", backend.hostLink(),
                                     "--location-services", "off"},
            std::map<std::string, std::string>{{"TZ", "Europe/Berlin"}, {"LC_ALL", locale}});
    }
    // Waits for a line whose "command" equals the given text; nullopt means the timeout passed
    // without one. It writes nothing itself, so it also serves for reports that answer no command,
    // such as "notification".
    static std::optional<json> lineWithCommand(ChildProcess& app, const std::string& command,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto line = app.readUntil(
            [&](const std::string& l) {
                // With exceptions off, a line that is not JSON parses to a discarded value, which
                // is no object and is passed over. The object check has to come first, because
                // value() throws on other JSON types.
                auto value = json::parse(l, nullptr, false);
                return value.is_object() && value.value("command", "") == command;
            },
            timeout);
        if (!line) return std::nullopt;
        return json::parse(*line);
    }
    // The outcome of the next command, whatever its echo.
    static json nextOutcome(ChildProcess& app) {
        // This does not check which command is answered, so a caller reads each outcome before
        // writing the next command.
        auto line = app.readUntil([](const std::string& l) {
            auto value = json::parse(l, nullptr, false);
            return value.is_object() && value.contains("command") && value.contains("ok");
        });
        EXPECT_TRUE(line) << "no answer; stderr: " << app.errorOutput();
        // Without a line the result is null JSON. A caller's value() then throws, which ends the
        // test after the failure above has recorded stderr.
        return line ? json::parse(*line) : json();
    }
    static json outcomeOf(ChildProcess& app, const std::string& command) {
        app.write(command + "\n");
        // The echo is compared byte for byte with the command, without its newline.
        auto outcome = lineWithCommand(app, command);
        EXPECT_TRUE(outcome) << "no answer to " << command << "; stderr: " << app.errorOutput();
        return outcome.value_or(json());
    }
    // Berlin wall-clock text `seconds` from now, in the given pattern.
    static std::string berlin(double seconds, const char* pattern) {
        // Locale and zone match what start() gives the child by default, so month names and hours
        // agree with what the child reads and prints.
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
    // The fields are id, text, time, day and repetition. The listed title comes from the id up to
    // its underscore: walk_1 gives "walk reminder". "None" is listed as "once".
    auto set = outcomeOf(*app, "reminder-set walk_1|Time for a walk|2031-03-01 07:30:00|Mar-01, 2031|None");
    EXPECT_TRUE(set.value("ok", false)) << set.dump();
    set = outcomeOf(*app, "reminder-set feed_2|Feed the dog|2030-01-01 08:00:00|Jan-01, 2030|Every week");
    EXPECT_TRUE(set.value("ok", false)) << set.dump();
    auto listed = outcomeOf(*app, "reminders").value("message", "");
    EXPECT_NE(listed.find("walk_1 · walk reminder · Time for a walk · next 2031-03-01 07:30:00 · once"), std::string::npos)
        << listed;
    // The date after "next" is left out of this check; after the restart only the time of day,
    // 08:00:00, is checked for the repeating reminder.
    EXPECT_NE(listed.find("feed_2 · feed reminder · Feed the dog · next "), std::string::npos) << listed;
    // A one-off reminder whose day is long past is cleared, and the command says how many went.
    set = outcomeOf(*app, "reminder-set vet_3|Vet|2031-01-01 09:00:00|Jan-01, 2020|None");
    EXPECT_TRUE(set.value("ok", false)) << set.dump();
    // vet_3 is due in 2031 and still goes: the day field, Jan-01, 2020, decides, not the time. The
    // count of 1 shows that the other two were not removed.
    EXPECT_EQ(outcomeOf(*app, "reminders-remove-past").value("message", ""),
              "removed 1 reminder more than a day past its date");
    listed = outcomeOf(*app, "reminders").value("message", "");
    EXPECT_EQ(listed.find("vet_3"), std::string::npos) << listed;
    EXPECT_NE(listed.find("walk_1"), std::string::npos) << listed;
    app->write("quit\n");
    // The first process has to be gone before the next one opens the same data folder.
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
    // Kept in a variable because the same text is looked for after the restart; a second call to
    // berlin() would read a later clock.
    const std::string soon = berlin(5, "yyyy-MM-dd HH:mm:ss");
    auto set = outcomeOf(*app, "reminder-set walk_1|Time for a walk|" + soon + "|" + berlin(5, "MMM-dd, yyyy") + "|None");
    EXPECT_TRUE(set.value("ok", false)) << set.dump();
    // The reminder is due about five seconds after it is set; the longer timeout leaves room for a
    // slow machine.
    auto shown = lineWithCommand(*app, "notification", std::chrono::seconds(60));
    ASSERT_TRUE(shown) << app->errorOutput();
    EXPECT_EQ(shown->value("message", ""), "notification: walk reminder: Time for a walk");
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);

    app = start();
    auto listed = outcomeOf(*app, "reminders").value("message", "");
    // The entry for a shown reminder carries the title "walk reminder" but not the id, so finding
    // no walk_1 means that it is not listed as pending.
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
    // The default is the opposite of what is expected, so an answer without "ok" fails too.
    EXPECT_FALSE(set.value("ok", true)) << set.dump();
    EXPECT_NE(set.value("message", "").find("never match a date"), std::string::npos) << set.dump();
    auto listed = outcomeOf(*app, "reminders").value("message", "");
    EXPECT_NE(listed.find("r20 · r20 reminder · first · next 2031-01-01 09:00:00 · once"), std::string::npos) << listed;

    set = outcomeOf(*app, "reminder-set r20|second|2032-01-01 09:00:00|Jan-01, 2032|None");
    EXPECT_TRUE(set.value("ok", false)) << set.dump();
    listed = outcomeOf(*app, "reminders").value("message", "");
    EXPECT_NE(listed.find("r20 · r20 reminder · second · next 2032-01-01 09:00:00"), std::string::npos) << listed;
    // The old text has to be gone: finding only "second" would not rule out two entries under one
    // id.
    EXPECT_EQ(listed.find("first"), std::string::npos) << listed;
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);
}

TEST_F(RemindersTest, TextThatIsNoUTF8IsRepairedWhereItEntersAndKeptAcrossARestart) {
    const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        std::string id, body, shownId, shownBody;
    };
    // Each broken sequence becomes U+FFFD. A lone lead byte (D0, C3) gives one, and the separator
    // after it survives. FF and FE can start no sequence and give one each. E2 82, the start of a
    // three-byte character, gives one for both bytes, and the underscore after it stays.
    const std::vector<Case> cases = {
        {"r\xD0", "Walk", "r" + bad, "Walk"},
        {"feed_1", "Food \xFF\xFE now", "feed_1", "Food " + bad + bad + " now"},
        {"\xE2\x82_2", "\xC3", bad + "_2", bad},
    };
    auto app = start();
    for (const auto& c : cases) {
        app->write("reminder-set " + c.id + "|" + c.body + "|2031-01-01 09:00:00|Jan-01, 2031|Every day\n");
        // The repaired text differs from the bytes sent, so outcomeOf() would wait in vain for a
        // matching echo.
        auto set = nextOutcome(*app);
        EXPECT_TRUE(set.value("ok", false)) << set.dump();
        // rfind with position 0 tries only the start of the text, so this is a prefix check.
        EXPECT_EQ(set.value("message", "").rfind("reminder set: " + c.shownId + " · ", 0), 0u) << set.dump();
    }
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0) << app->errorOutput();

    app = start();
    auto listed = outcomeOf(*app, "reminders").value("message", "");
    // The expected title is the id up to its underscore: feed_1 gives "feed". Without an
    // underscore find() returns npos and substr() takes the whole id.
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
    // create_directory returns true only when it made the folder, so this also shows that nothing
    // stood at that path yet.
    ASSERT_TRUE(std::filesystem::create_directory(store));
    auto set = outcomeOf(*app, "reminder-set w1|Walk|2031-01-01 09:00:00|Jan-01, 2031|Every day");
    EXPECT_FALSE(set.value("ok", true)) << set.dump();
    EXPECT_NE(set.value("message", "").find("the reminder was not set: The notification could not be stored"),
              std::string::npos)
        << set.dump();
    // The refused reminder must not stay pending in the running process either.
    EXPECT_EQ(outcomeOf(*app, "reminders").value("message", ""), "no pending reminders");
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);

    // The folder has to go before the next start, so that the child finds nothing at the store's
    // path.
    std::filesystem::remove(store);
    app = start();
    EXPECT_EQ(outcomeOf(*app, "reminders").value("message", ""), "no pending reminders");
    app->write("quit\n");
    EXPECT_EQ(app->wait(), 0);
}

// The day a reminder is for is taken only as the device's locale writes it, the form clearing
// past reminders reads back; any other text is refused, naming the field, and leaves the
// pending reminder of that id as it was.
TEST_F(RemindersTest, ADayNotWrittenAsTheLocaleWritesItIsRefusedAndLeavesThePendingOne) {
    struct Case {
        std::string day;
        bool taken;
    };
    // The first case of each locale must be a taken one, since its day also sets up the pending
    // reminder. The refused ones differ in small ways: letter case, a missing zero, extra spaces,
    // a two-digit year, a day that does not exist, or another language's month.
    const std::map<std::string, std::vector<Case>> casesByLocale = {
        {"en_US.UTF-8",
         {{"Dec-01, 2026", true}, {"Sep-30, 2031", true}, {"Febr-01 2031", false}, {"Dez-01, 2026", false},
          {"yesterday", false}, {"", false}, {"January-01, 2031", false}, {"Jan-1, 2031", false},
          {"jan-01, 2031", false}, {" Jan-01, 2031", false}, {"Jan-01, 2031 ", false}, {"Jan-01,  2031", false},
          {"Feb-30, 2031", false}, {"Jan-01, 31", false}, {"Dez.-01, 2026", false}}},
        {"de_DE.UTF-8", {{"Dez.-01, 2026", true}, {"März-01, 2031", true}, {"Dec-01, 2026", false}, {"Jan-01, 2031", false}}},
    };
    for (const auto& [locale, cases] : casesByLocale) {
        SCOPED_TRACE(locale);
        // The map is sorted, so German runs first and its reminders are still in the folder when
        // English starts; de1 and en1 keep the two apart.
        const std::string pending = locale.substr(0, 2) + "1";  // one data folder for both
        auto app = start(locale);
        auto set = outcomeOf(*app, "reminder-set " + pending + "|first|2031-01-01 09:00:00|" + cases.front().day + "|None");
        ASSERT_TRUE(set.value("ok", false)) << set.dump();
        int taken = 0;
        for (const auto& c : cases) {
            // A taken day gets an id of its own, such as en_1 and en_2, so that it does not
            // replace the pending reminder. A refused day aims at the pending id, where a wrongly
            // accepted one would show.
            const std::string id = c.taken ? locale.substr(0, 2) + "_" + std::to_string(++taken) : pending;
            set = outcomeOf(*app, "reminder-set " + id + "|replacement|2032-01-01 09:00:00|" + c.day + "|None");
            // The default is again the wrong answer, so a missing "ok" fails in both directions.
            EXPECT_EQ(set.value("ok", !c.taken), c.taken) << "\"" << c.day << "\": " << set.dump();
            if (c.taken) continue;
            const std::string message = set.value("message", "");
            EXPECT_EQ(message.rfind("MMM-dd, yyyy takes a day as the device's locale", 0), 0u) << message;
            // The day is quoted exactly as sent, including leading or trailing spaces, and as ""
            // when it was empty.
            EXPECT_TRUE(message.ends_with(", not \"" + c.day + "\"")) << message;
        }
        auto listed = outcomeOf(*app, "reminders").value("message", "");
        // Checked once after the loop: the text "first" and the year 2031 must have outlasted
        // every refusal, each of which carried "replacement" and 2032.
        EXPECT_NE(listed.find(pending + " · " + pending + " reminder · first · next 2031-01-01 09:00:00 · once"),
                  std::string::npos)
            << listed;
        app->write("quit\n");
        EXPECT_EQ(app->wait(), 0);
    }
}
