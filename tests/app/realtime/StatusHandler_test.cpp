/*
 * Checks the one-shot questions about a user: online status, last seen, privacy choice and
 * favourite mark. Each is put to a temporary handler, and its answers arrive through a callback
 * once the loop has run. The questions differ when there is nothing usable to read: online status
 * and favourite mark answer with the defaults "Offline" and "0", while last seen and privacy
 * choice do not call back at all. The tests keep these two groups apart by comparing the full list
 * of answers.
 */
#include "app/realtime/StatusHandler.hpp"

#include <nlohmann/json.hpp>

#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using namespace norvanta;
using namespace platform::database;

namespace {

class StatusHandlerTest : public testsupport::Harness {
protected:
    void put(const std::string& path, const json& value) { Database::database().reference(path).setValue(value); }

    // Asks one question with a fresh handler that is let go at once; the answers so far.
    using Question = void (StatusHandler::*)(const std::string&, std::function<void(const std::string&)>) const;
    // Returns a list so that a test can tell silence from a default: an empty list means the
    // callback never ran, and two entries would mean it ran twice. The callback shares ownership
    // of the list, so it does not depend on this function's locals.
    std::vector<std::string> ask(Question question, const std::string& id) {
        auto answers = std::make_shared<std::vector<std::string>>();
        (StatusHandler().*question)(id, [answers](const std::string& text) { answers->push_back(text); });
        runUntilIdle();
        return *answers;
    }
    using Answers = std::vector<std::string>;
};

TEST_F(StatusHandlerTest, IsOnlineGivesTheStoredTextElseOffline) {
    put("Users/1/status", "Online");
    put("Users/2/status", 1);
    // The stored text is passed on untouched, with its spaces and lower case.
    put("Users/3/status", " online ");
    put("Users/4/status", json{{"nested", "Online"}});
    EXPECT_EQ(ask(&StatusHandler::isOnline, "1"), Answers{"Online"});
    EXPECT_EQ(ask(&StatusHandler::isOnline, "2"), Answers{"Offline"});
    EXPECT_EQ(ask(&StatusHandler::isOnline, "3"), Answers{" online "});
    EXPECT_EQ(ask(&StatusHandler::isOnline, "4"), Answers{"Offline"});
    EXPECT_EQ(ask(&StatusHandler::isOnline, "99"), Answers{"Offline"}) << "no record";
    EXPECT_EQ(StatusHandler().onlineRef.path(), "Users");
}

TEST_F(StatusHandlerTest, LastSeenIsARelativeTextOfAStoredNumberOnly) {
    double now = clock().wallTime();
    // The stored unit is milliseconds while the clock gives seconds. With a clock at 1000.7 this
    // stores (1000 - 30) * 1000 = 970000, about 30 seconds ago, which is recent enough for "Just
    // Now".
    put("Users/1/time_stamp", (std::floor(now) - 30) * 1000);
    put("Users/2/time_stamp", "1797270767000");
    EXPECT_EQ(ask(&StatusHandler::lastSeenOnline, "1"), Answers{languageSelectedStringForKey("Just Now")});
    EXPECT_EQ(ask(&StatusHandler::lastSeenOnline, "2"), Answers{}) << "a text of digits is no time";
    EXPECT_EQ(ask(&StatusHandler::lastSeenOnline, "3"), Answers{}) << "no time stamp, no answer";
}

TEST_F(StatusHandlerTest, PrivacyChoiceIsTheStoredTextAndNoAnswerWithoutARecord) {
    put("DataProtection/1", json{{"img_status", "Nobody"}, {"lastseen_status", "Only Favourite"}});
    // A Boolean is not a text, so user 2 has a record but still gets no answer.
    put("DataProtection/2/lastseen_status", false);
    EXPECT_EQ(ask(&StatusHandler::userDataPro, "1"), Answers{"Only Favourite"});
    EXPECT_EQ(ask(&StatusHandler::userDataPro, "2"), Answers{});
    EXPECT_EQ(ask(&StatusHandler::userDataPro, "3"), Answers{});
}

TEST_F(StatusHandlerTest, IsFavUserReadsWhetherTheOtherUserMarkedTheSignedInUser) {
    LoginDefaults().setUserId("3");
    EXPECT_EQ(ask(&StatusHandler::isFavUser, "7"), Answers{"0"}) << "no mark";
    // The signed-in id comes first in the path: with 3 signed in, asking about 7 reads
    // Favourite/3/7. The two directions hold different values, so reading the wrong one would give
    // "0".
    put("Favourite/3/7", json{{"Favourite", "1"}});
    put("Favourite/7/3", json{{"Favourite", "0"}});  // the reverse mark plays no part
    EXPECT_EQ(ask(&StatusHandler::isFavUser, "7"), Answers{"1"});
    put("Favourite/3/7", json{{"Favourite", "0"}});
    EXPECT_EQ(ask(&StatusHandler::isFavUser, "7"), Answers{"0"});
    put("Favourite/3/7", json{{"Favourite", 1}});
    EXPECT_EQ(ask(&StatusHandler::isFavUser, "7"), Answers{"0"}) << "a number is no mark";
}

TEST_F(StatusHandlerTest, TheAnsweringReadsAnswerEvenWhenTheyCannotRead) {
    // Nobody signed in, an id that cannot name a node, and a read the database refuses: the
    // callers of these two wait for an answer, so they get the defaults.
    EXPECT_EQ(ask(&StatusHandler::isFavUser, "7"), Answers{"0"});
    // With a user signed in, the "0" for the empty id below can no longer come from the missing
    // login.
    LoginDefaults().setUserId("3");
    EXPECT_EQ(ask(&StatusHandler::isFavUser, ""), Answers{"0"});
    EXPECT_EQ(ask(&StatusHandler::isOnline, ""), Answers{"Offline"});
    EXPECT_EQ(ask(&StatusHandler::isOnline, "7/status"), Answers{"Offline"});
    EXPECT_EQ(ask(&StatusHandler::lastSeenOnline, ""), Answers{});
    EXPECT_EQ(ask(&StatusHandler::userDataPro, "a.b"), Answers{});

    auto server = DatabaseTestHooks::processServer();
    // Stored before access is denied, so "Offline" below is the result of the refusal and not of a
    // missing record.
    put("Users/7/status", "Online");
    DatabaseTestHooks::denyAccess(*server, "Users");
    DatabaseTestHooks::denyAccess(*server, "Favourite");
    EXPECT_EQ(ask(&StatusHandler::isOnline, "7"), Answers{"Offline"});
    EXPECT_EQ(ask(&StatusHandler::isFavUser, "7"), Answers{"0"});
    EXPECT_EQ(ask(&StatusHandler::lastSeenOnline, "7"), Answers{});
}

TEST_F(StatusHandlerTest, TwoHandlersAskingAtOnceAnswerIndependently) {
    put("Users/1/status", "Online");
    auto& client = Database::database();
    DatabaseTestHooks::holdDelivery(client);
    std::vector<std::string> answers;
    // The handler is destroyed at the end of this statement while its read is still held. The list
    // is captured by reference, so it has to outlive the loop run below.
    StatusHandler().isOnline("1", [&](const std::string& t) { answers.push_back("a:" + t); });
    StatusHandler().isOnline("1", [&](const std::string& t) { answers.push_back("b:" + t); });
    // Delivering the later read first gives b before a, which shows that each answer goes to its
    // own callback and neither question replaces the other.
    DatabaseTestHooks::releaseDeliveryReversed(client);
    runUntilIdle();
    EXPECT_EQ(answers, (std::vector<std::string>{"b:Online", "a:Online"}));
}

}  // namespace
