// Data protection: the two choices loaded from DataProtection/<me>, written whole on every
// effective tap and on leaving, never with a value that was not known; and read back by the
// screens that show other users.
#include <gtest/gtest.h>

#include "app/profile/DataProtectionController.hpp"
#include "app/common/RadioButton.hpp"
#include "app/realtime/SeenSettings.hpp"
#include "app/realtime/StatusHandler.hpp"
#include "platform/services/reachability/ReachabilityMonitor.hpp"
#include "ProfileTestSupport.hpp"

using namespace norvanta;
using nlohmann::json;
using platform::database::Database;
using platform::database::DatabaseTestHooks;

namespace {

// Drives the data protection screen with text commands and compares its marked radio buttons with
// the record under DataProtection/<me>. A test that needs a record stores it before opening,
// because the screen takes its two choices from there. open() signs in and then walks through the
// settings; openFromSettings() does only the walk, so a test can cut the connection in between.
// chosen() gives the screen's side and stored() the database's side of each check. The last test
// needs no screen and checks the text conversion alone.
class DataProtectionTest : public profiletest::ProfileTest {
protected:
    void open() {
        signIn();
        openFromSettings();
    }
    // A failed assertion in here ends only this helper, not the calling test, which then runs on
    // against the wrong screen.
    void openFromSettings() {
        ok("tap btnSetting");
        ok("select tableView 0");
        ASSERT_EQ(screenName(), "DataProtectionController");
    }
    bool selected(const std::string& id) { return element(id).value("selected", false); }
    // The result follows the order of this list, image choice first, so expected lists must do the
    // same. A group without a mark adds nothing.
    std::vector<std::string> chosen() {
        std::vector<std::string> out;
        for (const char* id : {"btnAnybody", "btnNobody", "btnFav", "btnLastAny", "btnLastNo", "btnLastFav"})
            if (selected(id)) out.push_back(id);
        return out;
    }
    json stored() { return record("DataProtection/" + me); }
    void store(const json& value) { Database::database().reference("DataProtection").child(me).setValue(value); }
};

TEST_F(DataProtectionTest, NoRecordShowsAnybodyTwiceAndLeavingCreatesIt) {
    open();
    EXPECT_EQ(chosen(), (std::vector<std::string>{"btnAnybody", "btnLastAny"}));
    // Showing the defaults must not write them; the record appears only on leaving.
    EXPECT_TRUE(stored().is_null());
    ok("tap btnBack");
    EXPECT_EQ(stored(), (json{{"img_status", "Anybody"}, {"lastseen_status", "Anybody"}}));
}

TEST_F(DataProtectionTest, ATapWritesTheWholeRecordAndReTappingTheChoiceWritesNothing) {
    // The extra key proves that a tap replaces the whole record: it is gone after btnFav.
    store({{"img_status", "Nobody"}, {"lastseen_status", "Only Favourite"}, {"extra", "x"}});
    open();
    EXPECT_EQ(chosen(), (std::vector<std::string>{"btnNobody", "btnLastFav"}));
    ok("tap btnFav");
    EXPECT_EQ(chosen(), (std::vector<std::string>{"btnFav", "btnLastFav"}));
    EXPECT_EQ(stored(), (json{{"img_status", "Only Favourite"}, {"lastseen_status", "Only Favourite"}}));
    // With the record removed behind the open screen, even a write of unchanged values would be
    // noticed.
    store(nullptr);
    ok("tap btnFav");  // the chosen one again: the group shows no choice, nothing is written
    EXPECT_EQ(chosen(), (std::vector<std::string>{"btnLastFav"}));
    EXPECT_TRUE(stored().is_null());
    // The image group shows no mark now, yet its last value is still written along with the new
    // one.
    ok("tap btnLastNo");
    EXPECT_EQ(stored(), (json{{"img_status", "Only Favourite"}, {"lastseen_status", "Nobody"}}));
    ok("tap btnBack");
    EXPECT_EQ(stored(), (json{{"img_status", "Only Favourite"}, {"lastseen_status", "Nobody"}}));
}

TEST_F(DataProtectionTest, AnUnknownTextShowsTheThirdChoiceAndIsWrittenBackUnchanged) {
    // The lower-case text matches no known choice, so the third button is marked. The missing
    // lastseen_status shows as Anybody.
    store({{"img_status", "only favourite"}});
    open();
    EXPECT_EQ(chosen(), (std::vector<std::string>{"btnFav", "btnLastAny"}));
    ok("tap btnLastNo");
    // The image text must come from what was read, not from the marked button, which would give
    // "Only Favourite".
    EXPECT_EQ(stored(), (json{{"img_status", "only favourite"}, {"lastseen_status", "Nobody"}}));
}

TEST_F(DataProtectionTest, NothingUnknownIsEverWritten) {
    store({{"img_status", "Nobody"}, {"lastseen_status", "Nobody"}});
    // Offline: the alert, no read; leaving writes nothing, a tap writes only its own key.
    signIn();
    // Cut after signing in but before opening, so that the screen never learns the stored values.
    platform::services::ReachabilityMonitor::setNetworkReachable(false);
    openFromSettings();
    EXPECT_EQ(alert().value("message", ""), "Bitte prüfe deine Internetverbindung");
    ok("alert OK");
    EXPECT_TRUE(chosen().empty());
    ok("tap btnBack");
    EXPECT_EQ(stored(), (json{{"img_status", "Nobody"}, {"lastseen_status", "Nobody"}}));
    ok("select tableView 0");
    ok("alert OK");
    ok("tap btnAnybody");
    // lastseen_status was never read, so it has to survive from the stored record.
    EXPECT_EQ(stored(), (json{{"img_status", "Anybody"}, {"lastseen_status", "Nobody"}}));
    platform::services::ReachabilityMonitor::setNetworkReachable(true);
    ok("tap btnBack");

    // Reads on their way: leaving writes nothing yet.
    auto& client = Database::database();
    // Held before the screen opens, so its reads are still unanswered when back() is called.
    DatabaseTestHooks::holdDelivery(client);
    ok("select tableView 0");
    auto screen = front<DataProtectionController>();
    ASSERT_NE(screen, nullptr);
    screen->back(*screen->btnAnybody);
    settle();
    // The late answers arrive after leaving and must not cause a write either.
    DatabaseTestHooks::releaseDelivery(client);
    settle();
    EXPECT_EQ(stored(), (json{{"img_status", "Anybody"}, {"lastseen_status", "Nobody"}}));
}

TEST_F(DataProtectionTest, TheReadersOfOtherUsersSeeTheChoice) {
    open();
    ok("tap btnLastNo");
    std::string seen;
    StatusHandler().userDataPro(me, [&](const std::string& v) { seen = v; });
    // The answer comes through a callback, so the test waits until it has filled the text.
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(lastSeenSettingsFrom(seen), LastSeenSettings::nobody);
    EXPECT_EQ(imageSeenSettingsFrom(stored().value("img_status", "")), ImageSeenSettings::anybody);
}

TEST(SeenSettingsTest, RawValuesAreExact) {
    EXPECT_EQ(rawValue(ImageSeenSettings::favourites), "Only Favourite");
    EXPECT_EQ(rawValue(LastSeenSettings::nobody), "Nobody");
    EXPECT_EQ(imageSeenSettingsFrom("Anybody"), ImageSeenSettings::anybody);
    // Case and spaces count, and an empty text gives no value rather than a default.
    for (const char* text : {"anybody", "Only favourite", "OnlyFavourite", ""}) {
        EXPECT_FALSE(imageSeenSettingsFrom(text)) << text;
        EXPECT_FALSE(lastSeenSettingsFrom(text)) << text;
    }
}

}  // namespace
