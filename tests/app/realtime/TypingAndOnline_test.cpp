/*
 * Checks two process-wide objects: one that resets the typing and read markers when the
 * application ends, and one that caches whether a user is online. Both keep their references
 * between calls, so the order of steps within each test matters.
 */
#include <nlohmann/json.hpp>

#include "app/realtime/OnlineNotification.hpp"
#include "app/realtime/TypingAndOnlineHandler.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using namespace norvanta;
using namespace platform::database;

namespace {

class TypingAndOnlineTest : public testsupport::Harness {};

TEST_F(TypingAndOnlineTest, TerminatingClearsOnlyTheReferencesThatAreSet) {
    auto& handler = TypingAndOnlineHandler::shared();
    // Needs both references to be unset at this point; the call must then write nothing.
    handler.applicationIsTerminating();
    EXPECT_TRUE(DatabaseTestHooks::dump().is_null());
    handler.lastTypingRef = Database::database().reference("Typing/7_12/7");
    handler.userLastReadMessageRef = Database::database().reference("Read/7");
    // The results are checked without running the loop, because the writes have to be made within
    // this call.
    handler.applicationIsTerminating();
    EXPECT_EQ(DatabaseTestHooks::dump("Typing/7_12/7"), json({{"isTyping", false}}));
    EXPECT_EQ(DatabaseTestHooks::dump("Read/7"), json({{"read_status", false}}));
}

TEST_F(TypingAndOnlineTest, OnlineStatusIsReadFromTheUsersStatus) {
    auto& online = OnlineNotification::shared();
    Database::database().reference("Users/12/status").setValue("Online");
    online.fecthOnlineStatus("12");
    runUntilIdle();
    EXPECT_TRUE(online.customOnlinNotification);
    Database::database().reference("Users/12/status").setValue("Offline");
    online.fecthOnlineStatus("12");
    runUntilIdle();
    EXPECT_FALSE(online.customOnlinNotification);
    online.fecthOnlineStatus("");  // no path from an empty id
    // The call with an empty id leaves the reference to the previous user in place.
    EXPECT_EQ(online.userStatusRef->path(), "Users/12");
}

}  // namespace
