/*
 * Checks how a data folder is guarded: one lock holder at a time, removal of temporary files that
 * interrupted writes left, and modes that keep files and folders to their owner. A lock lasts as
 * long as the object that holds it and passes on when that object is moved. The umask and the
 * current data folder belong to the whole process, so the last test puts both back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/DataFolderLock.hpp"
#include "support/Harness.hpp"

using namespace platform::foundation;

class DataFolderLockTest : public testsupport::Harness {};

TEST_F(DataFolderLockTest, OneOwnerAtATimeAndTheNextOneLearnsWho) {
    auto folder = dataFolder() / "app";
    std::filesystem::create_directories(folder);
    {
        // The enclosing block ends this lock's life, which lets the acquire after it succeed.
        auto first = DataFolderLock::acquire(folder);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->madeItsFile());  // the folder took a new file
        DataFolderLock::Refusal refusal;
        EXPECT_FALSE(DataFolderLock::acquire(folder, &refusal));
        EXPECT_NE(refusal.reason.find("in use by another norvanta"), std::string::npos) << refusal.reason;
        // The holder is this very process: a second acquire is refused even within the same
        // process.
        EXPECT_EQ(refusal.holder, ::getpid());
        auto moved = std::move(*first);  // still held by whoever has it
        EXPECT_FALSE(DataFolderLock::acquire(folder));
    }
    auto next = DataFolderLock::acquire(folder);  // given up with its owner
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->madeItsFile());  // the file was there
    next.reset();

    DataFolderLock::Refusal refusal;
    EXPECT_FALSE(DataFolderLock::acquire(folder / "missing", &refusal));
    EXPECT_NE(refusal.reason.find("cannot be opened"), std::string::npos) << refusal.reason;
}

TEST_F(DataFolderLockTest, WhatInterruptedWritesLeftIsRemovedAndNothingElse) {
    auto folder = dataFolder() / "app";
    std::filesystem::create_directories(folder / "caches" / "images");
    std::filesystem::create_directories(folder / "devbackend");
    // Each name ends in .tmp. and two numbers with a dot between them, one of them in a nested
    // folder.
    const char* leftovers[] = {"defaults.json.tmp.4242.0", "realtime-database.json.tmp.17.123",
                               "caches/images/ab12.tmp.9.1"};
    // Near misses: a word after .tmp., no number, one number only, and something after the two
    // numbers. The last has the full ending but lies in devbackend.
    const char* kept[] = {"defaults.json", "notes.tmp.txt", "x.tmp.", "y.tmp.12", "z.tmp.1.2.bak",
                          "devbackend/devbackend.json.tmp.5.0"};  // another program's folder
    for (auto name : leftovers) std::ofstream(folder / name) << "half";
    for (auto name : kept) std::ofstream(folder / name) << "keep";
    EXPECT_EQ(removeInterruptedWrites(folder), 3u);
    for (auto name : leftovers) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    for (auto name : kept) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
}

TEST_F(DataFolderLockTest, FilesOfTheDataFolderAreTheOwnersAlone) {
    ::umask(022);
    auto file = dataFolder() / "some.json";
    ASSERT_TRUE(writeFileAtomically(file, "{}"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Under umask 022 a file created with the usual 0666 would come out as 0644, so 0600 has to
    // come from the write itself.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DataFolderLockTest, FoldersTheApplicationMakesAreTheOwnersAloneAndOthersKeepTheirMode) {
    const mode_t before = ::umask(0);  // the modes must not come from the umask
    // 07777 marks a failed stat and equals none of the modes expected below.
    auto modeOf = [](const std::filesystem::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 07777u;
    };
    const auto existing = dataFolder() / "existing";
    std::filesystem::create_directory(existing);
    // With the umask at 0 the folder was created as 0777; 0755 gives it a mode that differs from
    // both that and 0700.
    std::filesystem::permissions(existing, std::filesystem::perms(0755));
    // Neither folder exists yet, so the parent's mode is tested along with that of the folder
    // named.
    ASSERT_TRUE(DataFolder::set(dataFolder() / "made" / "data"));
    ASSERT_TRUE(writeFileAtomically(DataFolder::path() / "caches" / "pictures" / "a.png", "x"));
    ASSERT_TRUE(writeFileAtomically(existing / "defaults.data" / "b", "x"));
    ::umask(before);
    for (const auto& made : {dataFolder() / "made", dataFolder() / "made" / "data", DataFolder::path() / "caches",
                             DataFolder::path() / "caches" / "pictures", existing / "defaults.data"})
        EXPECT_EQ(modeOf(made), 0700u) << made;
    EXPECT_EQ(modeOf(existing), 0755u);
    EXPECT_FALSE(DataFolder::set(existing / "defaults.data" / "b"));  // a file is no folder
    DataFolder::set(dataFolder());
}
