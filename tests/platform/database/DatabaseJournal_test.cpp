// The database's file and its journal: what a crash leaves is read back whole, a write the disk
// cannot take is refused or kept as its server's policy says, and a place that cannot hold the
// file is said.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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

using nlohmann::json;
using namespace platform::database;
using platform::foundation::readWholeFile;

namespace {

namespace fs = std::filesystem;

class DatabaseJournalTest : public testsupport::Harness {
protected:
    // Sets a value and waits for its answer.
    std::optional<DatabaseError> write(Database& client, const std::string& path, const json& value) {
        std::optional<std::optional<DatabaseError>> answer;
        client.reference(path).setValue(value, [&](const std::optional<DatabaseError>& e, const DatabaseReference&) {
            answer = e;
        });
        runUntil([&] { return answer.has_value(); });
        return answer ? *answer : std::nullopt;
    }
    // The journal's segments beside `file`.
    static std::vector<fs::path> segments(const fs::path& file) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().rfind(file.filename().string() + ".journal.", 0) == 0)
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }
    static void copyFolder(const fs::path& from, const fs::path& to) {
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from))
            fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
    static void appendTo(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::app | std::ios::binary) << text;
    }
};

// Files grow no larger than `bytes` while it lives (a full disk, as the kernel reports it to
// the writer: EFBIG instead of ENOSPC), for this process alone.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { lift(); }
    void lift() {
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

TEST_F(DatabaseJournalTest, WhatACrashLeavesIsReadBackWithEveryAnsweredWriteAndNothingHalfWritten) {
    auto file = dataFolder() / "live" / "database.json";
    fs::create_directories(file.parent_path());
    auto server = DatabaseServer::open(file);
    auto client = server->connect();
    ASSERT_FALSE(write(*client, "A", 1));
    ASSERT_TRUE(server->flush());  // the tree file holds A = 1
    ASSERT_FALSE(write(*client, "A", 2));
    ASSERT_FALSE(write(*client, "Chat/m1", json{{"text", "hi"}, {"at", {{".sv", "timestamp"}}}}));
    ASSERT_FALSE(write(*client, "Gone", "soon"));
    ASSERT_FALSE(write(*client, "Gone", nullptr));
    const json expected = DatabaseTestHooks::dump(*server);
    ASSERT_TRUE(expected["Chat"]["m1"]["at"].is_number_integer());

    // The process killed now: the files as they are.
    auto killed = dataFolder() / "killed";
    copyFolder(file.parent_path(), killed);
    auto journal = segments(killed / "database.json");
    ASSERT_EQ(journal.size(), 1u);
    // The third record sets Gone = "soon", which the fourth removes.
    std::string records = readWholeFile(journal[0]).value();
    std::size_t third = 0;
    for (int i = 0; i < 2; ++i) third = records.find('\n', third) + 1;
    const std::string settingGone = records.substr(third, records.find('\n', third) + 1 - third);
    ASSERT_NE(settingGone.find("soon"), std::string::npos) << records;
    // Killed between writing the tree and removing the journal it holds.
    ASSERT_TRUE(server->flush());
    auto betweenCompactions = dataFolder() / "compacted";
    copyFolder(killed, betweenCompactions);
    fs::copy_file(file, betweenCompactions / "database.json", fs::copy_options::overwrite_existing);

    struct Case {
        const char* name;
        fs::path folder;
        std::string appended;  // to the last segment: what an interrupted append left
    };
    const std::vector<Case> cases{
        {"killed", killed, ""},
        {"killed during an append", killed, "0badc0de [[[\"Torn\"],{\"x\":"},
        {"a record cut short before a whole one", killed, "0badc0de [[[\"Torn\"],1]]\n" + settingGone},
        {"killed between tree and journal", betweenCompactions, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = dataFolder() / "case";
        fs::remove_all(folder);
        copyFolder(c.folder, folder);
        auto copy = folder / "database.json";
        if (!c.appended.empty()) appendTo(segments(copy).back(), c.appended);
        platform::runtime::LogCapture log;
        {
            auto restarted = DatabaseServer::open(copy);
            EXPECT_EQ(DatabaseTestHooks::dump(*restarted), expected);
            EXPECT_EQ(log.contains("not a whole record"), !c.appended.empty()) << log.text();
        }
        // What the journal held is in the tree file now, and the journal is gone.
        EXPECT_EQ(json::parse(readWholeFile(copy).value_or("null"), nullptr, false), expected);
        EXPECT_TRUE(segments(copy).empty());
    }
}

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
                FileSizeLimit full(4096);
                auto error = write(*client, "Big", std::string(8000, 'x'));
                EXPECT_EQ(error.has_value(), refuses);
                if (error) {
                    EXPECT_EQ(error->code, DatabaseError::Code::storageFailed);
                    EXPECT_NE(error->message.find("not kept"), std::string::npos) << error->message;
                }
                EXPECT_EQ(DatabaseTestHooks::dump(*server, "Big").is_null(), refuses) << "refused: nothing changed";
                EXPECT_TRUE(log.contains(refuses ? "refused" : "a write cannot be kept")) << log.text();
                if (!refuses) {
                    // Tried again, and failing again, until the disk has room.
                    EXPECT_TRUE(runUntil([&] { return log.contains("cannot be written (File too large)"); }));
                    std::string problem;
                    EXPECT_FALSE(server->flush(&problem));
                    EXPECT_NE(problem.find("could not be written"), std::string::npos) << problem;
                }
            }
            if (refuses) {
                // The disk has room again: the write is taken.
                EXPECT_FALSE(write(*client, "Big", std::string(8000, 'x')));
                EXPECT_TRUE(log.contains("takes writes again")) << log.text();
            } else {
                EXPECT_TRUE(runUntil([&] { return log.contains("Database file written again"); }));
            }
            EXPECT_FALSE(write(*client, "After", true));
        }
        auto restarted = DatabaseServer::open(file);
        EXPECT_EQ(DatabaseTestHooks::dump(*restarted),
                  json({{"Small", "kept"}, {"Big", std::string(8000, 'x')}, {"After", true}}));
    }
}

TEST_F(DatabaseJournalTest, APlaceThatCannotHoldTheFileStopsAServiceAndLeavesTheApplicationInMemory) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> arrange;
    };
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
        EXPECT_EQ(why, problem);
    }
}

}  // namespace
