#include <sys/stat.h>

#include <filesystem>

#include "platform/foundation/Keychain.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "support/Harness.hpp"

using namespace platform::foundation;

class KeychainTest : public testsupport::Harness {};

TEST_F(KeychainTest, StoresSecretsInAnOwnerOnlyFile) {
    auto& keychain = Keychain::standard();
    EXPECT_EQ(keychain.file(), dataFolder() / "keychain.json");
    EXPECT_FALSE(keychain.get("userToken").has_value());
    ASSERT_TRUE(keychain.set("userToken", "secret-1"));
    EXPECT_EQ(Keychain(keychain.file()).get("userToken"), "secret-1");
    struct stat st {};
    ASSERT_EQ(::stat(keychain.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(keychain.remove("userToken"));
    EXPECT_FALSE(keychain.get("userToken").has_value());
}

TEST_F(KeychainTest, AnUnwritableFolderReportsFailure) {
    Keychain keychain("/proc/norvanta-no-such-place/keychain.json");
    EXPECT_FALSE(keychain.set("userToken", "x"));
    EXPECT_FALSE(keychain.get("userToken").has_value());
}

TEST_F(KeychainTest, StoringTheSameSecretAgainWritesNothing) {
    auto& keychain = Keychain::standard();
    ASSERT_TRUE(keychain.set("userToken", "secret-1"));
    struct stat first {}, again {};
    ASSERT_EQ(::stat(keychain.file().c_str(), &first), 0);
    EXPECT_TRUE(keychain.set("userToken", "secret-1"));
    ASSERT_EQ(::stat(keychain.file().c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino);
    EXPECT_TRUE(keychain.set("userToken", "secret-2"));
    EXPECT_EQ(keychain.get("userToken"), "secret-2");
}

// The same secret stored again after the file went away (wiped, or a new data folder in its
// place) is written again: the earlier write is no proof that the file still holds it.
TEST_F(KeychainTest, TheSameSecretIsWrittenAgainWhenTheFileWentAway) {
    const auto file = dataFolder() / "own-keychain.json";
    Keychain keychain(file);
    ASSERT_TRUE(keychain.set("userToken", "secret-1"));
    std::filesystem::remove(file);
    EXPECT_TRUE(keychain.set("userToken", "secret-1"));
    EXPECT_EQ(Keychain(file).get("userToken"), "secret-1");
    // Where the file cannot be written at all, storing it again is a failure, not a success.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    EXPECT_FALSE(keychain.set("userToken", "secret-1"));
}

TEST_F(KeychainTest, ASecretThatIsNoUtf8IsKeptRepairedAndTheFileStaysReadable) {
    Keychain keychain(dataFolder() / "keychain.json");
    ASSERT_TRUE(keychain.set("userToken", "tok\xff"));
    ASSERT_TRUE(keychain.set("other", "fine"));
    EXPECT_EQ(keychain.get("userToken"), "tok\xEF\xBF\xBD");
    Keychain reopened(dataFolder() / "keychain.json");
    EXPECT_EQ(reopened.get("userToken"), "tok\xEF\xBF\xBD");
    EXPECT_EQ(reopened.get("other"), "fine");
}

TEST_F(KeychainTest, ANameAnotherWriterStoredSurvivesThisKeychainsWrites) {
    Keychain mine(dataFolder() / "keychain.json");
    Keychain other(dataFolder() / "keychain.json");
    ASSERT_TRUE(mine.set("userToken", "secret-1"));
    ASSERT_TRUE(other.set("deviceKey", "key-1"));
    EXPECT_TRUE(mine.set("userToken", "secret-1"));  // unchanged: nothing to write
    EXPECT_TRUE(mine.set("userToken", "secret-2"));  // a write starts from the file as it is now
    Keychain reopened(dataFolder() / "keychain.json");
    EXPECT_EQ(reopened.get("userToken"), "secret-2");
    EXPECT_EQ(reopened.get("deviceKey"), "key-1");
    EXPECT_EQ(mine.get("deviceKey"), "key-1");
}
