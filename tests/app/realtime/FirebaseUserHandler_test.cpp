/*
 * Checks the three ways a user record reaches the Users node. save writes at once from the id
 * inside the record, while saveIfAbsent and saveIfPresent first read the node and write only if it
 * is empty or filled respectively. Those two take a function that builds the record and report
 * through a callback whether they wrote. Ids that cannot serve as a database key lead to no write
 * on any of these routes.
 */
#include "app/realtime/FirebaseUserHandler.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/NVUser.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using namespace norvanta;
using namespace platform::database;

namespace {

class FirebaseUserHandlerTest : public testsupport::Harness {
protected:
    NVUser user(const std::string& id, const std::string& name = "Ada") {
        return NVUser(json{{"user_id", id}, {"Name", name}, {"age", "33"}});
    }
    // The record's builder, as the data managers hand it over.
    static std::function<json()> recordOf(NVUser source) {
        // The user is captured by value, so the builder stays usable after the caller's object is
        // gone, which matters because it may be called only once the read has been answered.
        return [source] { return source.firebaseInfo(); };
    }
};

TEST_F(FirebaseUserHandlerTest, SaveWritesTheWholeRecordUnderItsIdAndLogsIt) {
    platform::runtime::LogCapture log;
    FirebaseUserHandler().save(user("7").firebaseInfo());
    json record = DatabaseTestHooks::dump("Users/7");
    EXPECT_EQ(record.size(), 14u);
    EXPECT_EQ(record["status"], "Online");
    EXPECT_EQ(record["verify_status"], "");
    EXPECT_TRUE(log.contains("userInfo : "));
    EXPECT_TRUE(log.contains("userRef : "));

    // A whole number is accepted as an id and becomes the key "12"; fractions, null and objects
    // are refused in the next test.
    FirebaseUserHandler().save(json{{"id", 12}, {"name", "numeric id"}});
    EXPECT_EQ(DatabaseTestHooks::dump("Users/12/name"), "numeric id");
}

TEST_F(FirebaseUserHandlerTest, AnIdThatCannotNameTheRecordWritesNothing) {
    platform::runtime::LogCapture log;
    for (const json& id : {json(""), json("7/status"), json("a.b"), json(7.5), json(nullptr), json{{"x", 1}}}) {
        FirebaseUserHandler().save(json{{"id", id}, {"name", "x"}});
    }
    FirebaseUserHandler().save(json{{"name", "no id"}});
    FirebaseUserHandler().save(json("not a dictionary"));
    runUntilIdle();
    EXPECT_TRUE(DatabaseTestHooks::dump().is_null());
    EXPECT_TRUE(log.contains("unusable user id"));
}

TEST_F(FirebaseUserHandlerTest, FirstLoginCreatesTheRecordAndASecondLeavesItAlone) {
    std::vector<bool> written;
    FirebaseUserHandler::saveIfAbsent("7", recordOf(user("7")), [&](bool w) { written.push_back(w); });
    // The first save has to finish before the second starts, so that the second read finds the
    // record. The different name Bea then reveals whether it was overwritten.
    runUntilIdle();
    EXPECT_EQ(DatabaseTestHooks::dump("Users/7/name"), "Ada");
    FirebaseUserHandler::saveIfAbsent("7", recordOf(user("7", "Bea")), [&](bool w) { written.push_back(w); });
    runUntilIdle();
    EXPECT_EQ(DatabaseTestHooks::dump("Users/7/name"), "Ada");
    EXPECT_EQ(written, (std::vector<bool>{true, false}));
}

TEST_F(FirebaseUserHandlerTest, RewriteHappensOnlyForAnExistingRecordAndDropsTheDeactivationMark) {
    std::vector<bool> written;
    FirebaseUserHandler::saveIfPresent("8", recordOf(user("8")), [&](bool w) { written.push_back(w); });
    runUntilIdle();
    EXPECT_TRUE(DatabaseTestHooks::dump("Users/8").is_null()) << "no record, no rewrite";

    FirebaseUserHandler().save(user("7").firebaseInfo());
    // Both fields are changed behind the record's back. The rewrite replaces the whole node, so
    // the mark disappears because the new record lacks it, and the status returns to Online
    // because the builder supplies it.
    Database::database().reference("Users/7/activate_status").setValue("Deactivate");
    Database::database().reference("Users/7/status").setValue("Offline");
    FirebaseUserHandler::saveIfPresent("7", recordOf(user("7", "Bea")), [&](bool w) { written.push_back(w); });
    runUntilIdle();
    json record = DatabaseTestHooks::dump("Users/7");
    EXPECT_EQ(record["name"], "Bea");
    EXPECT_EQ(record["status"], "Online");
    EXPECT_FALSE(record.contains("activate_status"));
    EXPECT_EQ(written, (std::vector<bool>{false, true}));
}

TEST_F(FirebaseUserHandlerTest, ARefusedReadOrAnUnusableIdStillAnswersAndWritesNothing) {
    // Refusing access makes the read itself fail, which must not be mistaken for an absent record:
    // saveIfAbsent answers false rather than creating one.
    DatabaseTestHooks::denyAccess(*DatabaseTestHooks::processServer(), "Users/7");
    std::vector<bool> written;
    FirebaseUserHandler::saveIfAbsent("7", recordOf(user("7")), [&](bool w) { written.push_back(w); });
    FirebaseUserHandler::saveIfAbsent("", recordOf(user("")), [&](bool w) { written.push_back(w); });
    const NVUser numericId(json{{"user_id", 7}});
    FirebaseUserHandler::saveIfPresent(numericId.id, recordOf(numericId), [&](bool w) { written.push_back(w); });
    // Waiting for three answers proves that every call reports back, even where no write is
    // possible; a caller that continues in the callback would otherwise be stuck.
    runUntil([&] { return written.size() == 3; });
    EXPECT_EQ(written, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(DatabaseTestHooks::dump().is_null());
}

}  // namespace
