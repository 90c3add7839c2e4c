/*
 * Checks a typed key-value store kept in a JSON file, chiefly by changing it through one instance
 * and reading it back through a second one opened on the same path, so the result comes from disk
 * and not from memory. Plain sets and removals are expected on disk as soon as the call returns,
 * background sets only after a synchronize, a later plain set or the store's destruction. Byte
 * values take a separate path, into a folder beside the JSON file. Several tests plant a file by
 * hand before opening the store, to see how it loads damaged, older or extreme content.
 */
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/foundation/UserDefaults.hpp"
#include "support/Harness.hpp"

using namespace platform::foundation;

class UserDefaultsTest : public testsupport::Harness {
protected:
    // The store derives its neighbours from this path: "defaults.json.corrupt" for a file set
    // aside, and the folder "defaults.data" for bytes.
    std::filesystem::path file() const { return dataFolder() / "defaults.json"; }
};

TEST_F(UserDefaultsTest, KeepsTypesApartAndSurvivesAReopen) {
    {
        UserDefaults d(file());
        d.set("text", "1");
        d.set("int", 1);
        d.set("double", DefaultsValue(2.5));
        d.set("flag", true);
        d.set("bytes", DefaultsValue(Bytes{0, 255, 7}));
    }
    UserDefaults d(file());
    EXPECT_EQ(d.string("text"), "1");
    // Conversion goes one way: a stored number is not handed out as text, yet the text "1" reads
    // as the integer 1 below.
    EXPECT_FALSE(d.string("int").has_value());
    EXPECT_EQ(d.integer("int"), 1);
    EXPECT_EQ(d.integer("text"), 1);
    EXPECT_DOUBLE_EQ(d.doubleValue("double"), 2.5);
    EXPECT_TRUE(d.boolean("flag"));
    // Checks the stored type itself, since a flag that came back from JSON as the number 1 could
    // still read as true.
    EXPECT_TRUE(std::holds_alternative<bool>(*d.object("flag")));
    EXPECT_EQ(d.data("bytes"), (Bytes{0, 255, 7}));
    d.removeObject("text");
    // The first store is still open here, so the removal must have reached the file without
    // waiting for its destructor.
    EXPECT_FALSE(UserDefaults(file()).hasKey("text"));
}

TEST_F(UserDefaultsTest, WrongTypesReadAsTheDefault) {
    UserDefaults d(file());
    d.set("name", "abc");
    d.set("n", 5);
    // Text that is no number gives 0, the same answer as a missing key; only hasKey or object can
    // tell the two apart.
    EXPECT_EQ(d.integer("name"), 0);
    EXPECT_EQ(d.integer("missing"), 0);
    EXPECT_FALSE(d.data("name").has_value());
    EXPECT_FALSE(d.boolean("name"));
}

TEST_F(UserDefaultsTest, UnreadableFilesAreSetAsideNotOverwritten) {
    // Three ways to be unreadable: JSON cut off in the middle, valid JSON whose root is an array
    // instead of an object, and bytes that are not text at all.
    for (std::string bad : {std::string("{\"half\": \"writ"), std::string("[1,2]"), std::string("\xff\xfe")}) {
        { std::ofstream(file()) << bad; }
        UserDefaults d(file());
        EXPECT_FALSE(d.hasKey("half"));
        d.set("after", "ok");
        auto aside = file();
        aside += ".corrupt";
        std::ifstream in(aside);
        std::string kept((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(kept, bad);
        EXPECT_EQ(UserDefaults(file()).string("after"), "ok");
        // Without this, the next round could find the copy left by this one.
        std::filesystem::remove(aside);
    }
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    UserDefaults d(file());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Keys such as "k2_17" are distinct across threads, so 4 x 25 = 100 entries must
            // survive; one lost update shows up as a missing key, which reads as 0.
            for (int i = 0; i < 25; ++i) d.set("k" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    for (auto& th : threads) th.join();
    UserDefaults reread(file());
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i) EXPECT_EQ(reread.integer("k" + std::to_string(t) + "_" + std::to_string(i)), i);
}

TEST_F(UserDefaultsTest, SettingTheValueAKeyHoldsWritesNothing) {
    UserDefaults d(file());
    // The inode number serves as a write detector: a replacement file exists alongside the old one
    // until the rename, so the two cannot share a number.
    auto inode = [&] {
        struct stat st {};
        ::stat(file().c_str(), &st);
        return st.st_ino;
    };
    d.set("userId", "42");
    auto first = inode();
    d.set("userId", "42");
    EXPECT_EQ(inode(), first);  // every write renames a new file into place
    d.set("userId", 42);        // another type is another value
    EXPECT_NE(inode(), first);
    EXPECT_EQ(UserDefaults(file()).integer("userId"), 42);
}

TEST_F(UserDefaultsTest, AValueSetInTheBackgroundIsReadAtOnceAndWrittenSoon) {
    {
        UserDefaults d(file());
        d.set("userId", "42");
        d.setInBackground("languageCode", std::string("de"));
        EXPECT_EQ(d.string("languageCode"), "de");
        // Until this returns, the new language may exist only in this instance's memory, and a
        // second instance could miss it.
        d.synchronize();
        EXPECT_EQ(UserDefaults(file()).string("languageCode"), "de");
        EXPECT_EQ(UserDefaults(file()).string("userId"), "42");

        // A later written-through change carries it too; bytes always go the written-through way.
        d.setInBackground("languageCode", std::string("en"));
        d.set("userId", "43");
        EXPECT_EQ(UserDefaults(file()).string("languageCode"), "en");
        d.setInBackground("picture", DefaultsValue(Bytes{1, 2}));
        EXPECT_EQ(UserDefaults(file()).data("picture"), (Bytes{1, 2}));
        // Left pending on purpose: no synchronize or plain set follows, so only the destructor at
        // the closing brace can write it.
        d.setInBackground("languageCode", std::string("de"));
    }
    // The store's end writes what may still have been waiting.
    EXPECT_EQ(UserDefaults(file()).string("languageCode"), "de");
    EXPECT_EQ(UserDefaults(file()).string("userId"), "43");
}

TEST_F(UserDefaultsTest, TextThatIsNoUtf8IsStoredRepairedAndTheFileStaysReadable) {
    {
        UserDefaults d(file());
        d.set("about", "Hund\xff");
        // Keys are repaired like values, so after the reopen the entry is found under the key
        // ending in U+FFFD (EF BF BD).
        d.set("key\xfe", "v");
        EXPECT_EQ(d.string("about"), "Hund\xEF\xBF\xBD");  // what is read back is what the file holds
    }
    UserDefaults d(file());
    EXPECT_EQ(d.string("about"), "Hund\xEF\xBF\xBD");
    EXPECT_EQ(d.string("key\xEF\xBF\xBD"), "v");
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds the user's e-mail address
}

TEST_F(UserDefaultsTest, NumbersBeyondTheIntegerRangeReadAsTheNearestInteger) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // store opens it.
    std::ofstream(file()) << R"({"huge": 1e300, "tiny": -1e300, "big": 18446744073709551615, "nan": "x"})";
    UserDefaults d(file());
    EXPECT_EQ(d.integer("huge"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(d.integer("tiny"), std::numeric_limits<std::int64_t>::min());
    // 18446744073709551615 is 2^64 - 1, about twice the largest int64, so it clamps to the maximum
    // instead of wrapping to -1.
    EXPECT_EQ(d.integer("big"), std::numeric_limits<std::int64_t>::max());
    EXPECT_DOUBLE_EQ(d.doubleValue("big"), 18446744073709551615.0);
    EXPECT_EQ(d.integer("nan"), 0);
}

TEST_F(UserDefaultsTest, BytesLiveInTheirOwnFileAndReplacingThemLeavesTheStoreFileAlone) {
    const Bytes picture(200000, 0x5a);
    UserDefaults d(file());
    d.set("name", "ann");
    d.set("https://host/p.png", DefaultsValue(picture));
    // The store's own file names the bytes; it does not hold them.
    const auto storeSize = std::filesystem::file_size(file());
    // The picture is 200000 bytes, so any inline encoding of it would far exceed this bound.
    EXPECT_LT(storeSize, 1000u);
    const auto folder = dataFolder() / "defaults.data";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    // Exactly one entry also means that no temporary file stayed behind after the write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    // A new picture under the same key rewrites its file only.
    const auto before = std::filesystem::last_write_time(file());
    Bytes other(picture);
    // Same length, one byte different: the store has to notice the change by content, not by size.
    other[7] = 1;
    d.set("https://host/p.png", DefaultsValue(other));
    EXPECT_EQ(std::filesystem::last_write_time(file()), before);
    EXPECT_EQ(UserDefaults(file()).data("https://host/p.png"), other);

    // A text over it, or a removal, takes the file away.
    d.set("https://host/p.png", "text");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    d.set("k", DefaultsValue(Bytes{1, 2}));
    d.removeObject("k");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    UserDefaults reopened(file());
    EXPECT_EQ(reopened.string("https://host/p.png"), "text");
    EXPECT_FALSE(reopened.hasKey("k"));
}

TEST_F(UserDefaultsTest, OlderInlineBytesAreReadAndLeftoverFilesAreSweptAway) {
    {
        std::ofstream out(file());
        // "00ff07" is hex for the bytes 0, 255, 7. The other two entries refer to files: one that
        // does not exist, and one whose name would lead out of the data folder.
        out << R"({"old": {"$bytes": "00ff07"}, "gone": {"$file": "0000000000000001"}, "bad": {"$file": "../x"}})";
    }
    std::filesystem::create_directories(dataFolder() / "defaults.data");
    std::ofstream(dataFolder() / "defaults.data" / "abandoned.tmp.1") << "half";
    UserDefaults d(file());
    EXPECT_EQ(d.data("old"), (Bytes{0, 255, 7}));
    EXPECT_FALSE(d.hasKey("gone"));  // its file is missing
    EXPECT_FALSE(d.hasKey("bad"));
    // Nothing has been set yet, so opening the store alone must have swept the leftover file.
    EXPECT_TRUE(std::filesystem::is_empty(dataFolder() / "defaults.data"));
    // The next save gives the older bytes a file of their own.
    d.set("x", 1);
    EXPECT_EQ(UserDefaults(file()).data("old"), (Bytes{0, 255, 7}));
    EXPECT_FALSE(std::filesystem::is_empty(dataFolder() / "defaults.data"));
}
