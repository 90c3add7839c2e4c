/*
 * Checks the stored sign-in state and the small user preferences. LoginDefaults objects hold no
 * state of their own that matters here: all of them read and write the shared UserDefaults, except
 * for the user token, which goes to the Keychain. A stored user id is what marks somebody as
 * signed in, even if it is empty. Logging out removes the user's values and also ends the Google
 * and Facebook sessions, while settings such as the language stay.
 */
#include <filesystem>
#include <thread>

#include "app/backend/UserPreferences.hpp"
#include "app/common/LoginDefaults.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/Keychain.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/signin/FacebookLoginManager.hpp"
#include "platform/services/signin/GoogleSignIn.hpp"
#include "support/Harness.hpp"

using namespace norvanta;
using platform::foundation::DefaultsValue;
using platform::foundation::Keychain;
using platform::foundation::UserDefaults;
using platform::services::FacebookAccessToken;
using platform::services::FacebookLoginManager;
using platform::services::GoogleSignIn;

class LoginDefaultsTest : public testsupport::Harness {
protected:
    // Reads the file itself, not the store in memory, so the tests see what was really written
    // out. A missing file reads as an empty text.
    std::string defaultsFile() {
        return platform::foundation::readWholeFile(UserDefaults::standard().file()).value_or("");
    }
};

TEST_F(LoginDefaultsTest, FreshInstallationReadsAbsentAndZero) {
    LoginDefaults d;
    // Texts that were not set are absent, whereas the two numbers read as 0, so a reader cannot
    // tell a stored 0 from no value.
    EXPECT_FALSE(d.userId());
    EXPECT_FALSE(d.userName());
    EXPECT_FALSE(d.switchState());
    EXPECT_FALSE(d.userToken());
    EXPECT_EQ(d.ledColour(), 0);
    EXPECT_EQ(d.reason(), 0);
}

TEST_F(LoginDefaultsTest, InstancesShareTheStoresAndAnEmptyIdCountsAsSignedIn) {
    LoginDefaults a, b;
    a.setUserId("42");
    a.setLedColour(3);
    a.setReason(2);
    EXPECT_EQ(b.userId(), "42");
    EXPECT_EQ(b.ledColour(), 3);
    EXPECT_EQ(b.reason(), 2);
    // An empty id is stored as a value of its own. Code that asks whether a user is present gets
    // yes here, unlike after logOut().
    a.setUserId("");
    EXPECT_EQ(LoginDefaults().userId(), "");
    // Passing no colour removes the key; it does not store a 0.
    a.setLedColour(std::nullopt);
    EXPECT_FALSE(UserDefaults::standard().hasKey("LedColour"));
    // Written through: a store reading the file afresh sees the same values.
    UserDefaults reread(UserDefaults::standard().file());
    // The second store was built from the file after the writes, so it cannot have taken these
    // values from the first one's memory.
    EXPECT_EQ(reread.string("userId"), "");
    EXPECT_EQ(reread.integer("SelectedReason"), 2);
}

TEST_F(LoginDefaultsTest, LogOutForgetsTheUserOnlyAndSignsOutOfBothServices) {
    // Both services are given a session first, so that logOut() has something to end and the
    // checks below do not pass by themselves.
    GoogleSignIn::sharedInstance().setCurrentUser(
        std::make_shared<platform::services::GoogleUser>(platform::services::GoogleUser{"g1", "Ann", "ann@example.com"}));
    FacebookAccessToken::setCurrent("fb-token");
    LoginDefaults d;
    d.setUserId("7");
    d.setUserToken("tok-7");
    d.setUserName("Ann");
    d.setLedColour(3);
    d.setReason(4);
    d.setSwitchState("on");
    UserDefaults::standard().set("RegisterStatus", "Success");
    UserDefaults::standard().set("languageCode", "en");

    d.logOut();

    EXPECT_FALSE(d.userId());
    EXPECT_FALSE(d.userToken());
    EXPECT_FALSE(d.userName());
    EXPECT_EQ(d.ledColour(), 0);
    EXPECT_EQ(d.reason(), 0);
    // The switch, the registration status and the language do not belong to the user's sign-in and
    // have to outlive it.
    EXPECT_EQ(d.switchState(), "on");
    EXPECT_EQ(UserDefaults::standard().string("RegisterStatus"), "Success");
    EXPECT_EQ(UserDefaults::standard().string("languageCode"), "en");
    EXPECT_FALSE(GoogleSignIn::sharedInstance().currentUser());
    EXPECT_EQ(GoogleSignIn::sharedInstance().signOutCountForTesting(), 1);
    EXPECT_FALSE(FacebookAccessToken::current());
    EXPECT_EQ(FacebookLoginManager::logOutCountForTesting(), 1);

    // The switch has its own way to be cleared, since logOut() leaves it alone.
    d.swtichOff();
    EXPECT_FALSE(d.switchState());
    d.logOut();  // signed out already: harmless
    // The Google sign-out is called again although nobody is signed in, so the count rises from 1
    // to 2.
    EXPECT_EQ(GoogleSignIn::sharedInstance().signOutCountForTesting(), 2);
}

TEST_F(LoginDefaultsTest, TokenStaysInTheKeychainAndOutOfTheLogAndDefaultsFile) {
    platform::runtime::LogCapture log;
    LoginDefaults d;
    d.setUserId("7");
    d.setUserToken("secret-token-1234");
    EXPECT_EQ(d.userToken(), "secret-token-1234");
    EXPECT_EQ(Keychain::standard().get("userToken"), "secret-token-1234");
    EXPECT_FALSE(UserDefaults::standard().hasKey("userToken"));
    EXPECT_EQ(defaultsFile().find("secret-token-1234"), std::string::npos);
    // Finding the user id shows that the file was written and read, without which the missing
    // token above would prove nothing.
    EXPECT_NE(defaultsFile().find("\"userId\""), std::string::npos);
    EXPECT_FALSE(log.contains("secret-token-1234"));
}

TEST_F(LoginDefaultsTest, KeychainRefusingTheTokenLeavesItUnstored) {
    // A folder where the keychain file should be: every write fails.
    std::filesystem::create_directories(dataFolder() / "keychain.json");
    platform::runtime::LogCapture log;
    LoginDefaults d;
    d.setUserToken("secret-token-1234");
    d.setUserId("7");
    // A refused write leaves no token at all; it is not put into the defaults or the log instead.
    // The user id goes to the other store and is saved as usual.
    EXPECT_FALSE(d.userToken());
    EXPECT_EQ(d.userId(), "7");
    EXPECT_FALSE(log.contains("secret-token-1234"));
    EXPECT_EQ(defaultsFile().find("secret-token-1234"), std::string::npos);
}

TEST_F(LoginDefaultsTest, ValuesOfTheWrongTypeReadSafelyAndStayUntouched) {
    auto& store = UserDefaults::standard();
    // Each key is given a value of another type than the one LoginDefaults writes, as a damaged or
    // foreign file might hold.
    store.set("userId", DefaultsValue(std::int64_t{42}));
    store.set("userName", true);
    store.set("LedColour", "abc");
    store.set("SelectedReason", "2");
    LoginDefaults d;
    EXPECT_FALSE(d.userId());  // a number is not taken for a signed-in user
    EXPECT_FALSE(d.userName());
    EXPECT_EQ(d.ledColour(), 0);
    // A text that spells a number is converted, so "2" reads as 2, while "abc" above falls back to
    // 0.
    EXPECT_EQ(d.reason(), 2);
    // Reading changed nothing; writing replaces the value with the right type.
    EXPECT_EQ(store.integer("userId"), 42);
    d.setUserId("43");
    EXPECT_EQ(d.userId(), "43");
}

TEST_F(LoginDefaultsTest, AWriteOnAnotherThreadIsSeenOnMain) {
    std::thread writer([] {
        LoginDefaults().setUserId("99");
        LoginDefaults().setUserToken("t");
    });
    // Joining first makes sure that both writes are finished before the main thread reads.
    writer.join();
    EXPECT_EQ(LoginDefaults().userId(), "99");
    EXPECT_EQ(LoginDefaults().userToken(), "t");
}

TEST_F(LoginDefaultsTest, UserPreferencesKeepTheirKeys) {
    auto& prefs = UserPreferences::shared();
    EXPECT_EQ(prefs.feedBadgeCount(), 0);
    EXPECT_FALSE(prefs.flag(UDKeys::showCalenderImage));
    prefs.setFeedBadgeCount(5);
    prefs.setFlag(UDKeys::showCalenderImage, true);
    // Reading through UserDefaults pins the key names, which have to stay the same for values
    // already stored to be found.
    EXPECT_EQ(UserDefaults::standard().integer("feedBadgeCount"), 5);
    EXPECT_TRUE(UserDefaults::standard().boolean("showCalenderImage"));
    EXPECT_EQ(UDKeysFromRawValue("shownEventImageTutorial"), UDKeys::shownEventImageTutorial);
    // The lookup by raw value respects capitals, so the same word in small letters is no known
    // key.
    EXPECT_FALSE(UDKeysFromRawValue("showcalenderimage"));
}
