/*
 * Checks that the push id held in one shared object is copied to the signed-in user's database
 * record when updateDeviceToken is called, with the user id taken from LoginDefaults.
 */
#include "app/realtime/DeviceToken.hpp"

#include <nlohmann/json.hpp>

#include "app/common/LoginDefaults.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "support/Harness.hpp"

using namespace norvanta;
using platform::database::DatabaseTestHooks;

namespace {

class DeviceTokenTest : public testsupport::Harness {};

TEST_F(DeviceTokenTest, MirrorsThePlayerIdIntoTheSignedInUsersRecordOnly) {
    auto& holder = DeviceToken::shared();
    EXPECT_EQ(holder.deviceToken(), "");

    holder.setDeviceToken("player-1");
    holder.updateDeviceToken();  // nobody signed in
    // The whole database is dumped, so a write to any path would show, not just one under Users.
    EXPECT_TRUE(DatabaseTestHooks::dump().is_null());

    LoginDefaults().setUserId("7");
    holder.setDeviceToken("");
    holder.updateDeviceToken();
    EXPECT_EQ(DatabaseTestHooks::dump("Users/7/device_token"), "") << "an empty id is written like any other";

    holder.setDeviceToken("player-2");
    holder.updateDeviceToken();
    EXPECT_EQ(DatabaseTestHooks::dump("Users/7/device_token"), "player-2");
}

TEST_F(DeviceTokenTest, AnUnusableStoredIdNeverBecomesAPath) {
    // A slash would split the id into two path levels, so "7/status" would address a field inside
    // user 7's record; a dot is not allowed in a key.
    for (const char* id : {"", "7/status", "a.b"}) {
        LoginDefaults().setUserId(std::string(id));
        DeviceToken::shared().setDeviceToken("player");
        DeviceToken::shared().updateDeviceToken();
    }
    EXPECT_TRUE(DatabaseTestHooks::dump().is_null());
}

}  // namespace
