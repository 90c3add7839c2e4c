// Account deletion and logout.
#include <thread>

#include <nlohmann/json.hpp>

#include "app/backend/DeleteDataManager.hpp"
#include "BackendTestSupport.hpp"
#include "app/common/LoginDefaults.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"

using namespace norvanta;
using backendtest::Calls;
using nlohmann::json;
using platform::database::DatabaseTestHooks;
using devbackend::ScriptedReply;

namespace {

using Outcome = std::pair<bool, std::string>;

// Every test here starts from one stored record, Users/42, whose device_token is "player-1". That
// value and the absence of activate_status are how the tests tell that a call left the database
// alone. The constructor signs nobody in, so each test sets the stored user id it needs.
class DeleteTest : public backendtest::BackendTest {
protected:
    DeleteTest() {
        platform::database::Database::database().reference("Users/42").setValue(
            json{{"id", "42"}, {"name", "Ann"}, {"device_token", "player-1"}, {"status", "Online"}});
        // Lets the queued write finish, so that the record is in place before a test body runs.
        runUntilIdle();
    }
    // Runs one request and returns its only answer, with whether a user was still stored at
    // the moment the completion ran.
    template <typename Start>
    std::pair<Outcome, bool> once(Start start) {
        Calls<std::pair<Outcome, bool>> calls;
        // The user id is read inside the completion, not after it, because the order is what
        // counts: a sign-out that came later would look the same once everything has settled.
        start([&](bool ok, const std::string& m) { calls({{ok, m}, LoginDefaults().userId().has_value()}); });
        auto only = backendtest::onlyCall(calls);
        // Further rounds let database work started by the call land before the caller dumps the
        // record. The completion holds a reference to calls, which therefore has to stay alive
        // through them.
        for (int i = 0; i < 3; ++i) runUntilIdle();
        return only;
    }
    Outcome deactivate(const ScriptedReply& reply) {
        // The reply is scripted for one request, so it has to be queued before the call that uses
        // it.
        backend.replyOnce("deactivate", reply);
        return once([](auto done) { DeleteDataManager().deleteUserAccopunt("42", "Moved away", "Thanks!", done); }).first;
    }
    Outcome logout(const ScriptedReply& reply) {
        backend.replyOnce("logout", reply);
        return once([](auto done) { DeleteDataManager().logoutUserAccopunt("42", done); }).first;
    }
    // Comparing the token first also covers a deleted record: its dump would not equal "player-1".
    static bool untouched() {
        return DatabaseTestHooks::dump("Users/42/device_token") == "player-1" &&
               !DatabaseTestHooks::dump("Users/42").contains("activate_status") && LoginDefaults().userId() == "42";
    }
};

// A null status leaves the key out altogether, which is how the "no status" cases are made. Other
// values keep their JSON type, so "0" stays a text and 1 stays a number.
ScriptedReply refusal(json status, const char* message) {
    json reply = {{"message", message}};
    if (!status.is_null()) reply["status"] = status;
    return ScriptedReply::json(reply);
}

}  // namespace

TEST_F(DeleteTest, RefusalsPassOnOnlyTheirOwnDoesNotExistText) {
    LoginDefaults().setUserId("42");
    struct Case {
        std::string name;
        ScriptedReply reply;
        Outcome deactivate, logout;
    };
    // The two calls differ by one exclamation mark. With status "0", "User does not exist!" passes
    // through deactivation but becomes an empty text for logout, and the text without the mark
    // does the reverse.
    const std::vector<Case> cases = {
        {"0, with !", refusal("0", "User does not exist!"), {false, "User does not exist!"}, {false, ""}},
        {"0, without !", refusal("0", "User does not exist"), {false, ""}, {false, "User does not exist"}},
        {"0, other", refusal("0", "Nope"), {false, ""}, {false, ""}},
        {"no status, with !", refusal(nullptr, "User does not exist!"), {false, "User does not exist!"},
         {false, "Data not found!"}},
        {"no status, without !", refusal(nullptr, "User does not exist"), {false, "Data not found!"},
         {false, "User does not exist"}},
        {"number 1 is no status", refusal(1, "Done"), {false, "Data not found!"}, {false, "Data not found!"}},
        {"transport failure", ScriptedReply::text("down", 502), {false, "Temporary error occured"},
         {false, "Temporary error occured"}},
    };
    // The user signed in above serves all cases, since each refusal has to leave the sign-in and
    // the record as they were.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deactivate(c.reply), c.deactivate);
        EXPECT_EQ(logout(c.reply), c.logout);
        EXPECT_TRUE(untouched());
    }
    EXPECT_EQ(backend.requests("deactivate").at(0).json(),
              json({{"user_id", "42"}, {"reason", "Moved away"}, {"message", "Thanks!"}}));
    EXPECT_EQ(backend.requests("logout").at(0).json(), json({{"user_id", "42"}}));
}

TEST_F(DeleteTest, ALogoutTheBackEndConfirmsChangesNothingHere) {
    LoginDefaults().setUserId("42");
    // The server's "Logout successfully" is not handed on; a confirmed logout completes with an
    // empty text.
    EXPECT_EQ(logout(ScriptedReply::json({{"status", "1"}, {"message", "Logout successfully"}})), Outcome(true, ""));
    EXPECT_TRUE(untouched());
}

TEST_F(DeleteTest, AConfirmedDeactivationMarksTheRecordAndSignsOutBeforeItCompletes) {
    LoginDefaults().setUserId("42");
    LoginDefaults().setUserToken("tok");
    // The reply's text differs from the caller's message on purpose, so the "Thanks!" checked
    // below can have come from the argument alone.
    backend.replyOnce("deactivate", ScriptedReply::json({{"status", "1"}, {"message", "from the server"}}));
    auto [outcome, signedInAtCompletion] =
        once([](auto done) { DeleteDataManager().deleteUserAccopunt("42", "Moved away", "Thanks!", done); });
    EXPECT_EQ(outcome, Outcome(true, "Thanks!"));
    EXPECT_FALSE(signedInAtCompletion);
    EXPECT_FALSE(LoginDefaults().userToken().has_value());
    EXPECT_EQ(DatabaseTestHooks::dump("Users/42/activate_status"), "Deactivate");
    // The token is emptied, not removed: the dump gives an empty text where a missing key would
    // give null.
    EXPECT_EQ(DatabaseTestHooks::dump("Users/42/device_token"), "");
    EXPECT_EQ(DatabaseTestHooks::dump("Users/42/name"), "Ann");  // the rest stays
}

TEST_F(DeleteTest, WithoutAStoredUserOnlyTheSignOutHappens) {
    // Nobody is signed in yet, so the "42" passed in must not be enough to change Users/42.
    DeleteDataManager().deleteUserFromFirebase("42");
    // An id with path parts in it counts as no usable user either; joined to "Users/" it would
    // point back at the collection.
    LoginDefaults().setUserId("../Users");
    DeleteDataManager().deleteUserFromFirebase("42");
    runUntilIdle();
    EXPECT_FALSE(LoginDefaults().userId().has_value());
    EXPECT_EQ(DatabaseTestHooks::dump("Users/42/device_token"), "player-1");
    // This looks at the direct children of Users, so it catches a mark written on the collection
    // itself instead of on a record.
    EXPECT_FALSE(DatabaseTestHooks::dump("Users").contains("activate_status"));
}
