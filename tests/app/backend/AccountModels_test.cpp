/*
 * Checks the models built from a server's user object, and the database record that NVUser makes
 * from itself. One shared payload feeds all three models, which shows the key each field is read
 * from and that unusable input ends in defaults. firebaseInfo() is more than a conversion: it also
 * depends on the clock, the push player id and the signed-in user, and it can write to the
 * database. Tests therefore set those up before they call it.
 */
#include <nlohmann/json.hpp>

#include "app/backend/NVUser.hpp"
#include "app/backend/Profile.hpp"
#include "app/backend/User.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/realtime/DeviceToken.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/services/push/PushTestHooks.hpp"
#include "support/Harness.hpp"

using nlohmann::json;
using namespace norvanta;
using platform::database::DatabaseTestHooks;

namespace {

class AccountModelsTest : public testsupport::Harness {};

// Status, device token and verify flag differ on purpose from what firebaseInfo() puts out, and
// "Image" differs from "profilePic", so a mix-up of sources shows.
const json kPayload = {
    {"user_id", "7"},         {"Name", "Ada"},          {"email", "ada@example.org"}, {"Image", "img.jpg"},
    {"profilePic", "p.jpg"},  {"age", "33"},            {"gender", "female"},         {"dogs_count", "pack"},
    {"dog_name", "Rex"},      {"dogInfo", "friendly"},  {"about", "walks"},           {"dog_address", "Main St"},
    {"status", "Offline"},    {"favourite", "1"},       {"distance", "2.5"},          {"device_token", "old-player"},
    {"verify_status", "1"},   {"time_stamp", 1000.0},
};

TEST_F(AccountModelsTest, ModelsCopyTheirKeysFromTheUserObject) {
    User user(kPayload);
    EXPECT_EQ(user.userId, "7");
    EXPECT_EQ(user.Name, "Ada");
    EXPECT_EQ(user.Image, "img.jpg");
    EXPECT_EQ(user.numOfDogs, "pack");
    EXPECT_EQ(user.dogsName, "Rex");
    EXPECT_EQ(user.dogInfo, "friendly");
    EXPECT_EQ(user.favourite, "1");
    EXPECT_EQ(user.distance, "2.5");
    // Both distance fields start from the same "distance" key.
    EXPECT_EQ(user.serverDistance, "2.5");
    EXPECT_EQ(user.phone, "");

    Profile profile(kPayload);
    EXPECT_EQ(profile.id, "7");
    EXPECT_EQ(profile.fullname, "Ada");
    EXPECT_EQ(profile.profilePic, "p.jpg");
    EXPECT_EQ(profile.doginfo, "friendly");
    EXPECT_EQ(profile.dogAddress, "Main St");

    NVUser nv(kPayload);
    EXPECT_EQ(nv.id, "7");
    EXPECT_EQ(nv.aboutstory, "walks");
    EXPECT_EQ(nv.dogcount, "pack");
    EXPECT_EQ(nv.deviceToken, "old-player");
    EXPECT_EQ(nv.verify_status, "1");
    EXPECT_EQ(nv.lastSeen, 1000.0);
    // The payload has both picture keys; image() gives the one from "profilePic".
    EXPECT_EQ(nv.image(), "p.jpg");
}

TEST_F(AccountModelsTest, WrongTypesAndMissingKeysGiveDefaultsNeverACrash) {
    // Values are not converted: the number 7 gives an empty id, not "7", and the text "1000" gives
    // a time of 0. Keys are case-sensitive, so "name" doesn't stand in for "Name".
    const json odd = {{"user_id", 7},          {"Name", {{"first", "Ada"}}}, {"email", nullptr},
                      {"age", 33},             {"gender", true},             {"distance", json::array({1})},
                      {"name", "lower-case"},  {"time_stamp", "1000"}};
    // The last payload is a good user object inside an array; it is not unwrapped and gives
    // defaults as well.
    for (const json& payload : {odd, json::object(), json(nullptr), json("text"), json::array({kPayload})}) {
        User user(payload);
        Profile profile(payload);
        NVUser nv(payload);
        EXPECT_EQ(user.userId, "") << payload;
        EXPECT_EQ(user.Name, "");
        EXPECT_EQ(user.distance, user.serverDistance);
        EXPECT_EQ(profile.id, "");
        EXPECT_EQ(profile.age, "");
        EXPECT_EQ(nv.id, "");
        EXPECT_EQ(nv.name, "");
        EXPECT_EQ(nv.gender, "");
        EXPECT_EQ(nv.lastSeen, 0.0);
    }
}

TEST_F(AccountModelsTest, NVUsersAreEqualByIdAlone) {
    NVUser a(json{{"user_id", "7"}, {"Name", "Ada"}});
    NVUser b(json{{"user_id", "7"}, {"Name", "Bea"}});
    // Ids are compared as text, so "07" and "7" are different users although the names match.
    NVUser c(json{{"user_id", "07"}, {"Name", "Ada"}});
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
}

TEST_F(AccountModelsTest, FirebaseInfoIsTheFourteenKeyRecordWithTheHeldPlayerId) {
    // The fraction is dropped before the change to milliseconds: 1797270797.75 becomes
    // 1797270797000, not ...797750.
    clock().setWallTime(1797270797.75);
    NVUser nv(kPayload);
    json info = nv.firebaseInfo();
    json expected = {{"id", "7"},         {"name", "Ada"},       {"status", "Online"},  {"device_token", ""},
                     {"profilePic", "p.jpg"}, {"email", "ada@example.org"}, {"gender", "female"}, {"age", "33"},
                     {"distance", "2.5"}, {"aboutstory", "walks"}, {"dogcount", "pack"}, {"dogname", "Rex"},
                     {"verify_status", ""}, {"time_stamp", 1797270797000.0}};
    EXPECT_EQ(info, expected) << "the model's own device token, status and verify flag stay out";
    EXPECT_EQ(info.size(), 14u);

    clock().advance(1);
    EXPECT_EQ(nv.firebaseInfo()["time_stamp"].get<double>(), 1797270798000.0);

    // A missing picture still gives the key, with an empty string, so the record keeps its shape.
    NVUser noPicture(json{{"user_id", "8"}});
    EXPECT_EQ(noPicture.firebaseInfo()["profilePic"], "");
}

TEST_F(AccountModelsTest, FirebaseInfoRecordsAKnownPlayerIdAndMirrorsItForTheSignedInUser) {
    // The signed-in id differs from the payload's "7", which proves that the token is written
    // under the signed-in user and not under the model's id.
    LoginDefaults().setUserId("3");
    json first = NVUser(kPayload).firebaseInfo();  // no player id yet: nothing stored, nothing written
    EXPECT_EQ(first["device_token"], "");
    EXPECT_TRUE(DatabaseTestHooks::dump("Users/3").is_null());

    platform::services::PushTestHooks::setPlayerId("player-3");
    json second = NVUser(kPayload).firebaseInfo();
    EXPECT_EQ(second["device_token"], "player-3");
    EXPECT_EQ(DeviceToken::shared().deviceToken(), "player-3");
    EXPECT_EQ(DatabaseTestHooks::dump("Users/3/device_token"), "player-3");

    // Taking the id away must not blank the token in later records.
    platform::services::PushTestHooks::setPlayerId(std::nullopt);
    EXPECT_EQ(NVUser(kPayload).firebaseInfo()["device_token"], "player-3") << "the holder keeps its last value";
}

}  // namespace
