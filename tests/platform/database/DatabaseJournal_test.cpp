// The database's file and its journal: what a crash leaves is read back whole, a write the disk
// cannot take is refused or kept as its server's policy says, and a place that cannot hold the
// file is said.
#include <errno.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/database/Database.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "support/Harness.hpp"
#include "support/JournalRecord.hpp"

using nlohmann::json;
using namespace platform::database;
using platform::foundation::readWholeFile;
using testsupport::journalRecord;

namespace {

namespace fs = std::filesystem;

// The helpers work in two ways: write goes through a live server and waits for the answer, while
// the static ones read and build the files by hand, so a test can set up a folder as a crash or a
// stranger would leave it before a server opens it.
class DatabaseJournalTest : public testsupport::Harness {
protected:
    // Sets a value and waits for its answer.
    std::optional<DatabaseError> write(Database& client, const std::string& path, const json& value) {
        // Two optionals: the outer one says the callback has run, the inner one is the error it
        // brought. One optional could not tell a write still waiting from one that succeeded. The
        // callback holds this variable by reference, so the wait below has to come before the
        // return.
        std::optional<std::optional<DatabaseError>> answer;
        client.reference(path).setValue(value, [&](const std::optional<DatabaseError>& e, const DatabaseReference&) {
            answer = e;
        });
        runUntil([&] { return answer.has_value(); });
        return answer ? *answer : std::nullopt;
    }
    // The journal's segments beside `file`.
    static std::vector<fs::path> segments(const fs::path& file) {
        // The match is by prefix, so copies kept aside such as "database.json.journal.1.corrupt"
        // are found too. An empty result therefore means that no segment and no such copy is left.
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().rfind(file.filename().string() + ".journal.", 0) == 0)
                found.push_back(entry.path());
        // A folder is listed in no set order. The sort is by text and not by number, so 10 would
        // come before 2; it gives the last segment as long as the numbers have equally many
        // digits.
        std::sort(found.begin(), found.end());
        return found;
    }
    static void copyFolder(const fs::path& from, const fs::path& to) {
        fs::create_directories(to);
        // Flat copy: a folder inside the source makes copy_file throw.
        for (const auto& entry : fs::directory_iterator(from))
            fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
    static void appendTo(const fs::path& file, const std::string& text) {
        // The stream is a temporary, so it is closed, and its bytes handed to the system, by the
        // end of this statement. A server opened next sees them.
        std::ofstream(file, std::ios::app | std::ios::binary) << text;
    }
    // Every file in `folder` with its bytes.
    static std::map<std::string, std::string> filesIn(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path().filename().string()] = readWholeFile(entry.path()).value_or("(unreadable)");
        return files;
    }
    // One record of one write: `value` at `key`.
    static std::string record(const std::string& key, const json& value) {
        // A record is a list of writes, each a pair of path and value, with the path itself a list
        // of keys: record("A", 1) wraps [[["A"],1]]. The key is one element however it is spelled,
        // so "a.b" arrives as a single bad key. The explicit json::array calls keep the library
        // from reading a pair that starts with a string as an object.
        return journalRecord(json::array({json::array({json::array({key}), value})}));
    }
};

// Files grow no larger than `bytes` while it lives (a full disk, as the kernel reports it to
// the writer: EFBIG instead of ENOSPC), for this process alone.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which
        // the server can then report. This has to be in place before the limit drops.
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Just the soft limit is lowered. The hard one stays as it was, so an ordinary process can
        // raise the soft limit again in lift.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { lift(); }
    void lift() {
        // A second call does nothing, so the destructor can follow an explicit lift. The limit is
        // restored before the signal handler, so at no moment can an oversized write meet the
        // default action.
        if (lifted_) return;
        lifted_ = true;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_DFL;
    bool lifted_ = false;
};

// One live server yields two folders, one as a kill leaves it and one as a kill in the middle of a
// flush leaves it. Each case opens a fresh copy and must arrive at the tree the live server held.
TEST_F(DatabaseJournalTest, WhatACrashLeavesIsReadBackWithEveryAnsweredWriteAndNothingHalfWritten) {
    auto file = dataFolder() / "live" / "database.json";
    fs::create_directories(file.parent_path());
    auto server = DatabaseServer::open(file);
    auto client = server->connect();
    ASSERT_FALSE(write(*client, "A", 1));
    ASSERT_TRUE(server->flush());  // the tree file holds A = 1
    // This value is in the journal while the tree file still says 1, so a start that skipped the
    // replay would show the old one.
    ASSERT_FALSE(write(*client, "A", 2));
    // The server turns the timestamp into a number when it takes the write. The dump below holds
    // that number, so a replay that worked the time out anew would not match it.
    ASSERT_FALSE(write(*client, "Chat/m1", json{{"text", "hi"}, {"at", {{".sv", "timestamp"}}}}));
    // Set and then set to null, both in the journal: replayed in the wrong order, "soon" would
    // come back.
    ASSERT_FALSE(write(*client, "Gone", "soon"));
    ASSERT_FALSE(write(*client, "Gone", nullptr));
    const json expected = DatabaseTestHooks::dump(*server);
    ASSERT_TRUE(expected["Chat"]["m1"]["at"].is_number_integer());

    // The process killed now: the files as they are.
    auto killed = dataFolder() / "killed";
    // The server is still open and has not been flushed since A became 2, so no orderly shutdown
    // has touched these files.
    copyFolder(file.parent_path(), killed);
    auto journal = segments(killed / "database.json");
    // The flush above did away with the earlier segment, and the writes after it share one. The
    // cases below rely on this when they take the last segment.
    ASSERT_EQ(journal.size(), 1u);
    // Killed between writing the tree and removing the journal it holds.
    ASSERT_TRUE(server->flush());
    // The new tree file is laid beside the old journal, so the start replays records over a tree
    // that already holds them. That must change nothing: A goes from 2 to 2, and Gone is set and
    // removed once more.
    auto betweenCompactions = dataFolder() / "compacted";
    copyFolder(killed, betweenCompactions);
    fs::copy_file(file, betweenCompactions / "database.json", fs::copy_options::overwrite_existing);

    struct Case {
        const char* name;
        fs::path folder;
        std::string appended;  // to the last segment: what an interrupted append left
    };
    // The torn text stops inside its JSON and has no line end. Its key "Torn" is not in the
    // expected tree, so taking even part of it would show.
    const std::vector<Case> cases{
        {"killed", killed, ""},
        {"killed during an append", killed, "0badc0de [[[\"Torn\"],{\"x\":"},
        {"killed between tree and journal", betweenCompactions, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = dataFolder() / "case";
        // Opening a server changes the folder, so each case starts from its own copy.
        fs::remove_all(folder);
        copyFolder(c.folder, folder);
        auto copy = folder / "database.json";
        if (!c.appended.empty()) appendTo(segments(copy).back(), c.appended);
        platform::runtime::LogCapture log;
        {
            auto restarted = DatabaseServer::open(copy);
            EXPECT_EQ(DatabaseTestHooks::dump(*restarted), expected);
            // The message must appear for the torn append and stay away in the other two cases,
            // where the journal is whole.
            EXPECT_EQ(log.contains("not a whole record"), !c.appended.empty()) << log.text();
        }
        // What the journal held is in the tree file now, and the journal is gone.
        EXPECT_EQ(json::parse(readWholeFile(copy).value_or("null"), nullptr, false), expected);
        EXPECT_TRUE(segments(copy).empty());
    }
}

// Both policies meet the same full disk and end with the same tree on it. They differ in who
// brings the big write back: under refuseWrites the client has to send it again, under
// keepInMemory the server retries by itself.
TEST_F(DatabaseJournalTest, AWriteTheDiskCannotTakeIsRefusedByAServiceAndKeptInMemoryByTheApplication) {
    struct Case {
        DatabaseServer::FilePolicy policy;
        const char* name;
    };
    for (const Case& c : {Case{DatabaseServer::FilePolicy::refuseWrites, "service"},
                          Case{DatabaseServer::FilePolicy::keepInMemory, "application"}}) {
        SCOPED_TRACE(c.name);
        auto file = dataFolder() / c.name / "database.json";
        fs::create_directories(file.parent_path());
        platform::runtime::LogCapture log;
        {
            auto server = DatabaseServer::open(file, "default", c.policy);
            auto client = server->connect();
            ASSERT_FALSE(write(*client, "Small", "kept"));
            const bool refuses = c.policy == DatabaseServer::FilePolicy::refuseWrites;
            {
                // The small record fits below 4096 bytes. The big value has 8000, so neither a
                // journal nor a tree file that contains it can be written while the limit holds.
                FileSizeLimit full(4096);
                auto error = write(*client, "Big", std::string(8000, 'x'));
                EXPECT_EQ(error.has_value(), refuses);
                if (error) {
                    EXPECT_EQ(error->code, DatabaseError::Code::storageFailed);
                    EXPECT_NE(error->message.find("not kept"), std::string::npos) << error->message;
                }
                // Under refuseWrites the refusal must reach the tree in memory as well, or clients
                // would read a value that a restart loses.
                EXPECT_EQ(DatabaseTestHooks::dump(*server, "Big").is_null(), refuses) << "refused: nothing changed";
                EXPECT_TRUE(log.contains(refuses ? "refused" : "a write cannot be kept")) << log.text();
                if (!refuses) {
                    // Tried again, and failing again, until the disk has room.
                    EXPECT_TRUE(runUntil([&] { return log.contains("cannot be written (File too large)"); }));
                    std::string problem;
                    // A flush writes the whole tree, which holds the 8000 bytes under this policy,
                    // so it fails on the same limit and has to say why.
                    EXPECT_FALSE(server->flush(&problem));
                    EXPECT_NE(problem.find("could not be written"), std::string::npos) << problem;
                }
            }
            // The limit was lifted when its block ended, so from here on files can grow again.
            if (refuses) {
                // The disk has room again: the write is taken.
                EXPECT_FALSE(write(*client, "Big", std::string(8000, 'x')));
                EXPECT_TRUE(log.contains("takes writes again")) << log.text();
            } else {
                EXPECT_TRUE(runUntil([&] { return log.contains("Database file written again"); }));
            }
            EXPECT_FALSE(write(*client, "After", true));
        }
        // The first server is gone by now, so this tree can come from nowhere but the disk. Both
        // policies must have stored all three values.
        auto restarted = DatabaseServer::open(file);
        EXPECT_EQ(DatabaseTestHooks::dump(*restarted),
                  json({{"Small", "kept"}, {"Big", std::string(8000, 'x')}, {"After", true}}));
    }
}

// Each obstacle is met twice: refuseWrites gives no server and a reason, the default policy gives
// a server that works without the file. The refused start must leave the obstacle in place, since
// the second start needs it.
TEST_F(DatabaseJournalTest, APlaceThatCannotHoldTheFileStopsAServiceAndLeavesTheApplicationInMemory) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> arrange;
    };
    // Both obstacles are folders where a file is expected. The second carries a well-formed
    // segment name, 7, so it is its content that fails and not its name.
    const std::vector<Case> cases{
        {"a folder in the file's place", [](const fs::path& file) { fs::create_directories(file / "inside"); }},
        {"a journal that cannot be read",
         [](const fs::path& file) { fs::create_directories(file.string() + ".journal.7"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = dataFolder() / "place";
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto file = folder / "database.json";
        c.arrange(file);

        std::string problem;
        EXPECT_EQ(DatabaseServer::open(file, "default", DatabaseServer::FilePolicy::refuseWrites, &problem), nullptr);
        EXPECT_NE(problem.find(folder.string()), std::string::npos) << problem;

        platform::runtime::LogCapture log;
        auto server = DatabaseServer::open(file);
        ASSERT_NE(server, nullptr);
        EXPECT_TRUE(log.contains("kept in memory only")) << log.text();
        EXPECT_FALSE(write(*server->connect(), "A", 1));
        EXPECT_EQ(DatabaseTestHooks::dump(*server, "A"), 1);
        std::string why;
        EXPECT_FALSE(server->flush(&why));
        // The flush must give word for word the reason the refused start gave, so the cause is not
        // lost when the server carries on in memory.
        EXPECT_EQ(why, problem);
    }
}

// Two kinds of loss are told apart: a damaged record fails its check, a refused one passes it but
// holds something the database does not accept. Each case is started twice, to show that the first
// start left a tree needing no further repair.
TEST_F(DatabaseJournalTest, EveryRecordWhoseCheckHoldsIsReplayedAndWhatIsLeftOutIsSaidAndKeptAside) {
    // 200 writes, the 50th with one byte flipped in its text.
    std::string flipped;
    json counted = json::object();
    for (int i = 1; i <= 200; ++i) {
        // The check is made for the text as it is here. Changing "n50" to "n60" afterwards leaves
        // valid JSON, so the check alone can find the damage. The tree would not show a mistake: a
        // replayed n60 = 50 would be overwritten by the real n60 = 60, so the counted log line is
        // what proves the skip.
        std::string line = record("n" + std::to_string(i), i);
        if (i == 50)
            line[line.find("n50") + 1] = '6';
        else
            counted["n" + std::to_string(i)] = i;
        flipped += line;
    }
    // Forty objects around the number 1, which is more than the 32 levels a value may have.
    json deep = 1;
    for (int i = 0; i < 40; ++i) deep = json{{"d", deep}};
    const std::string refused =
        record("ok1", 1) + record("a.b", 2) + record("", 3) + record("c\x01", 4) + record(std::string(769, 'k'), 5) +
        record("v", json{{"x.y", 1}}) + record("deep", deep) +
        journalRecord(json::array({json::array({json::array({"ok2"}), 1}), json::array({json::array({"b#"}), 1})})) +
        journalRecord(json{{"not", "a record"}}) + record("ok3", 3);

    struct Case {
        const char* name;
        std::string tree;     // the tree file (empty: none)
        std::string segment;  // its journal's one segment (empty: none)
        json expected;
        std::vector<std::string> said;
        const char* keptAs;   // the copy kept aside (null: none)
    };
    // A bad value in a journal costs its whole record, while in a tree file just the bad part
    // goes: "deep" loses one key and keeps "ok". A record cut short at the end is what a crash
    // normally leaves, so it is mentioned but not counted as skipped, and no copy is kept.
    const std::vector<Case> cases{
        {"a damaged record with whole ones after it", "", flipped, counted,
         {"database.json.journal.1: 1 of 200 records skipped (1 damaged, 0 refused), the others replayed"},
         "database.json.journal.1.corrupt"},
        {"records the database refuses", "", refused, json{{"ok1", 1}, {"ok3", 3}},
         {"line 2 of", "key \"a.b\" holds '.' (at /a.b)", "line 3 of", "empty key (at /)", "(at /c\\x01)",
          "key longer than 768 bytes (at /kkk", "invalid value: key \"x.y\" holds '.' (at /v)",
          "value nested deeper than 32 levels (at /deep)", "(at /b#)", "line 9 of", "not a list of writes",
          "8 of 10 records skipped (0 damaged, 8 refused)"},
         "database.json.journal.1.corrupt"},
        {"a record cut short at the end", "", record("a", 1) + record("b", 2) + "0badc0de [[[\"c\"],", json{{"a", 1}, {"b", 2}},
         {"not a whole record"}, nullptr},
        {"a tree file holding values the database refuses",
         R"({"good":1,"a.b":2,"deep":{"x\u0001":3,"ok":4},"sv":{".sv":"other"}})", "",
         json{{"good", 1}, {"deep", {{"ok", 4}}}},
         {"key \"a.b\" holds '.' (at /a.b)", "(at /deep/x\\x01)", "unknown server value (at /sv)",
          "the file as it was is kept as"},
         "database.json.corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = dataFolder() / "case";
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto file = folder / "database.json";
        if (!c.tree.empty()) std::ofstream(file, std::ios::binary) << c.tree;
        if (!c.segment.empty()) std::ofstream(file.string() + ".journal.1", std::ios::binary) << c.segment;
        // Each case fills either the tree or the segment, so this is the text that the copy kept
        // aside must hold byte for byte.
        const std::string original = c.tree.empty() ? c.segment : c.tree;
        {
            platform::runtime::LogCapture log;
            auto server = DatabaseServer::open(file, "default", DatabaseServer::FilePolicy::refuseWrites);
            ASSERT_NE(server, nullptr);
            EXPECT_EQ(DatabaseTestHooks::dump(*server), c.expected);
            for (const auto& line : c.said) EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
            // The key with the byte 1 must appear as the four characters \x01, so a key cannot put
            // control characters into the log.
            EXPECT_EQ(log.text().find('\x01'), std::string::npos) << "control characters are escaped";
        }
        // The tree file holds what was kept; the journal is gone, the copy stays, and a second
        // start keeps nothing more aside.
        EXPECT_EQ(json::parse(readWholeFile(file).value_or("null"), nullptr, false), c.expected);
        {
            platform::runtime::LogCapture log;
            auto again = DatabaseServer::open(file, "default", DatabaseServer::FilePolicy::refuseWrites);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(DatabaseTestHooks::dump(*again), c.expected);
            // The first start wrote a tree without the refused values, so there is nothing left to
            // complain about, although the copy still lies in the folder.
            EXPECT_FALSE(log.contains("skipped") || log.contains("left out")) << log.text();
        }
        // The comparison covers the whole folder, so a leftover segment, a temporary file or a
        // second copy would fail it too.
        std::map<std::string, std::string> expectedFiles{{"database.json", readWholeFile(file).value_or("")}};
        if (c.keptAs) expectedFiles[c.keptAs] = original;
        EXPECT_EQ(filesIn(folder), expectedFiles);
    }
}

// Under refuseWrites, a doubtful segment name must stop the start before anything is replayed or
// removed, even when a good segment lies beside it.
TEST_F(DatabaseJournalTest, ANameThatReadsAsASegmentButIsNotOneStopsTheStartAndTouchesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> numbers;  // after "database.json.journal."
        const char* named;                 // the name the refusal gives (null: the start goes on)
    };
    // 999999999999999999 has 18 digits, so the segment after it would need the 19 that the first
    // case refuses. "1" and "01" are the same number, which leaves their order open. The names
    // with ".corrupt" are the exception: they are passed over and the start goes on.
    const std::vector<Case> cases{
        {"a number past 18 digits", {"1", "1000000000000000000"}, "database.json.journal.1000000000000000000"},
        {"the last number a segment can have", {"999999999999999999"}, "database.json.journal.999999999999999999"},
        {"two numbers that read alike", {"1", "01"}, "database.json.journal.01"},
        {"numbered 0", {"0"}, "database.json.journal.0"},
        {"something after the number", {"2", "2.bak"}, "database.json.journal.2.bak"},
        {"no number", {"1", "x1"}, "database.json.journal.x1"},
        {"copies kept aside", {"1", "1.corrupt", "1.corrupt.2"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = dataFolder() / "names";
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto file = folder / "database.json";
        // Each file sets "from" to its own name's ending: the last one replayed wins.
        for (const auto& number : c.numbers)
            std::ofstream(file.string() + ".journal." + number, std::ios::binary) << record("from", number);
        // Taken before the start, so that a refused start can be shown to have changed no byte and
        // no name.
        const auto before = filesIn(folder);

        std::string problem;
        auto server = DatabaseServer::open(file, "default", DatabaseServer::FilePolicy::refuseWrites, &problem);
        if (!c.named) {
            ASSERT_NE(server, nullptr) << problem;
            // Segment 1 alone was replayed. Had a kept copy been replayed after it, this would
            // read "1.corrupt" or "1.corrupt.2".
            EXPECT_EQ(DatabaseTestHooks::dump(*server, "from"), "1");
            continue;
        }
        EXPECT_EQ(server, nullptr);
        const std::string named = (folder / c.named).string();
        // The name must be followed by a colon or a space. Otherwise a longer name that begins the
        // same way would pass for the one expected.
        EXPECT_TRUE(problem.rfind(named + ":", 0) == 0 || problem.rfind(named + " ", 0) == 0) << problem;
        EXPECT_EQ(filesIn(folder), before);
    }
}

// The foreign segment appears after the server has started, so the start could not have seen it.
// The server has to notice when it creates its next segment.
TEST_F(DatabaseJournalTest, ASegmentAlreadyThereIsNeverWrittenOver) {
    auto file = dataFolder() / "database.json";
    auto server = DatabaseServer::open(file, "default", DatabaseServer::FilePolicy::refuseWrites);
    auto client = server->connect();
    ASSERT_FALSE(write(*client, "A", 1));  // in segment 1
    ASSERT_TRUE(server->flush());          // the next write goes to segment 2
    const std::string theirs = record("theirs", true);
    // Written behind the running server's back, under the number it will use next.
    std::ofstream(file.string() + ".journal.2", std::ios::binary) << theirs;
    auto error = write(*client, "B", 2);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, DatabaseError::Code::storageFailed);
    EXPECT_NE(error->message.find("journal.2 is there already"), std::string::npos) << error->message;
    // Refusing the write is not enough: the bytes already there must be untouched, neither cut nor
    // added to.
    EXPECT_EQ(readWholeFile(file.string() + ".journal.2"), theirs);
}

// A write is answered before it is synced, so a failed sync concerns writes that clients already
// believe in. Under both policies the server makes up for it by writing the whole tree; they
// differ in what happens to writes in the meantime.
TEST_F(DatabaseJournalTest, AfterAFailedSyncAServiceRefusesWritesUntilTheWholeTreeIsOnTheDisk) {
    struct Case {
        DatabaseServer::FilePolicy policy;
        const char* name;
    };
    for (const Case& c : {Case{DatabaseServer::FilePolicy::refuseWrites, "service"},
                          Case{DatabaseServer::FilePolicy::keepInMemory, "application"}}) {
        SCOPED_TRACE(c.name);
        const bool refuses = c.policy == DatabaseServer::FilePolicy::refuseWrites;
        auto file = dataFolder() / c.name / "database.json";
        fs::create_directories(file.parent_path());
        platform::runtime::LogCapture log;
        {
            auto server = DatabaseServer::open(file, "default", c.policy);
            auto client = server->connect();
            ASSERT_FALSE(write(*client, "A", 1));
            // The disk fails every sync from now on.
            DatabaseTestHooks::useDiskSync(*server, [](int) {
                // The server words its log line from errno, and EIO is what gives the
                // "Input/output error" waited for below.
                errno = EIO;
                return -1;
            });
            ASSERT_FALSE(write(*client, "B", 2)) << "answered before its sync";
            // The failure comes to light after B was answered. Without this wait, C could be sent
            // before the server knows of it and be accepted under both policies.
            ASSERT_TRUE(runUntil([&] { return log.contains("cannot be synced (Input/output error); "); })) << log.text();
            auto error = write(*client, "C", 3);
            EXPECT_EQ(error.has_value(), refuses);
            if (error) {
                EXPECT_EQ(error->code, DatabaseError::Code::storageFailed);
                EXPECT_NE(error->message.find("not kept"), std::string::npos) << error->message;
            }
            EXPECT_TRUE(log.contains(refuses ? "writes are refused until the whole tree is written"
                                             : "the whole tree is written again"))
                << log.text();
            // The disk syncs again: the whole tree is written, and writes are taken.
            DatabaseTestHooks::useDiskSync(*server, {});
            // No write is sent to bring this about: the server has to retry by itself once syncing
            // works.
            ASSERT_TRUE(runUntil([&] { return log.contains("Database file written again"); })) << log.text();
            EXPECT_FALSE(write(*client, "D", 4));
        }
        auto restarted = DatabaseServer::open(file);
        // B is there under both policies although its own sync failed, because the whole tree was
        // written afterwards. C is there just where it was kept in memory; the service refused it
        // and nobody sent it again.
        json expected{{"A", 1}, {"B", 2}, {"D", 4}};
        if (!refuses) expected["C"] = 3;
        EXPECT_EQ(DatabaseTestHooks::dump(*restarted), expected);
    }
}

}  // namespace
