// E-mail login, forgotten password and sign-up, over real HTTP to the scripted back end.
#include <thread>

#include <nlohmann/json.hpp>

#include "app/backend/LoginDataManager.hpp"
#include "app/backend/RegisterationDataManager.hpp"
#include "app/backend/forgorPasswordManager.hpp"
#include "BackendTestSupport.hpp"
#include "app/common/LoginDefaults.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/Keychain.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"

using namespace norvanta;
using backendtest::Calls;
using nlohmann::json;
using platform::database::DatabaseTestHooks;
using devbackend::ScriptedReply;

namespace {

// Expected when a reply cannot be used, when a refusal brings no message, and when the back end
// cannot be reached. It is compared letter by letter.
const char* kTemp = "Temporary error occured";

// The arguments come in a different order from the tuple's fields: answer("ok", 1, true) builds
// {true, "ok", 1}.
ResultTuple answer(std::optional<std::string> message, int number, bool success) { return {success, message, number}; }

class SignInTest : public backendtest::BackendTest {
protected:
    // Runs one request through `start` and returns its only answer.
    template <typename Start>
    ResultTuple once(Start start) {
        // The callback holds a reference to this local, so the answer has to be collected before
        // the function returns.
        Calls<ResultTuple> calls;
        start([&](const ResultTuple& r) { calls(r); });
        return backendtest::onlyCall(calls);
    }
    ResultTuple login(const ScriptedReply& reply) {
        // The reply is queued before the request starts, because the back end must already have it
        // when the request arrives.
        backend.replyOnce("login", reply);
        return once([](auto done) { LoginDataManager().login("ann@example.org", "pw-SECRET", done); });
    }
    ResultTuple signUp(const ScriptedReply& reply) {
        backend.replyOnce("register", reply);
        // The address is written already encoded, since register_ sends the body as it gets it.
        json body = {{"email", "ann%40example.org"}, {"password", "pw-SECRET"}, {"register_type", "manual"}};
        return once([&](auto done) { RegisterationDataManager().register_(body, nullptr, done); });
    }
    // Builds an accepted login reply with its one user inside an array. Passing std::nullopt for
    // isNew leaves the is_new_account key out altogether, which is not the same as sending null.
    static json accepted(json user, std::optional<json> isNew) {
        json reply = {{"status", "1"}, {"message", "Login successfully"}, {"user_data", json::array({user})}};
        if (isNew) reply["is_new_account"] = *isNew;
        return reply;
    }
    // Clears the stored user between cases. Without it, the "42" and token kept by one accepted
    // case would still be there in the next refused one and make it look as if that had stored
    // them.
    static void signOut() {
        LoginDefaults().setUserId(std::nullopt);
        LoginDefaults().setUserToken(std::nullopt);
    }
};

}  // namespace

TEST_F(SignInTest, LoginAnswersByTheReplyAndStoresOnlyAUsableUser) {
    const json user = {{"user_id", "42"}, {"userToken", "tok-SECRET"}, {"Name", "Ann"}};
    struct Case {
        std::string name;
        ScriptedReply reply;
        ResultTuple expected;
        bool stores;
    };
    // Success needs the status as the text "1" and a first user whose user_id is non-empty text
    // that fits into a path, so 42 as a number and "4/2" both fail. The number in the answer is
    // is_new_account when that is numeric, and -1 when it is absent or text: "0" gives -1.
    // Failures carry 0 as well, which also means a known account, so success must be looked at
    // before the number.
    const std::vector<Case> cases = {
        {"known account", ScriptedReply::json(accepted(user, 0)), answer(std::nullopt, 0, true), true},
        {"new account", ScriptedReply::json(accepted(user, 1)), answer(std::nullopt, 1, true), true},
        {"no account state", ScriptedReply::json(accepted(user, std::nullopt)), answer(std::nullopt, -1, true), true},
        {"state as text", ScriptedReply::json(accepted(user, "0")), answer(std::nullopt, -1, true), true},
        {"refused with message", ScriptedReply::json({{"status", "0"}, {"message", "Email does not exist."}}),
         answer("Email does not exist.", 0, false), false},
        {"refused without message", ScriptedReply::json({{"status", "0"}}), answer(kTemp, 0, false), false},
        {"status as number", ScriptedReply::json({{"status", 1}, {"user_data", json::array({user})}}),
         answer(kTemp, 0, false), false},
        {"no user_data", ScriptedReply::json({{"status", "1"}, {"is_new_account", 0}}), answer(kTemp, 0, false), false},
        {"empty user_data", ScriptedReply::json({{"status", "1"}, {"user_data", json::array()}}),
         answer(kTemp, 0, false), false},
        {"numeric user_id", ScriptedReply::json(accepted({{"user_id", 42}}, 0)), answer(kTemp, 0, false), false},
        {"empty user_id", ScriptedReply::json(accepted({{"user_id", ""}}, 0)), answer(kTemp, 0, false), false},
        {"user_id with a path", ScriptedReply::json(accepted({{"user_id", "4/2"}}, 0)), answer(kTemp, 0, false), false},
        {"not JSON", ScriptedReply::text("<html>502</html>", 502, "text/html"), answer(kTemp, 0, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signOut();
        EXPECT_EQ(login(c.reply), c.expected);
        EXPECT_EQ(LoginDefaults().userId(), c.stores ? std::optional<std::string>("42") : std::nullopt);
        EXPECT_EQ(LoginDefaults().userToken(), c.stores ? std::optional<std::string>("tok-SECRET") : std::nullopt);
    }
    auto sent = backend.requests("login").at(0).json();
    // Login sends the address with a plain @, unlike the sign-up body, where it travels as %40.
    EXPECT_EQ(sent, json({{"email", "ann@example.org"}, {"password", "pw-SECRET"}}));
}

TEST_F(SignInTest, LoginCreatesTheRecordAndNotificationSettingsOnlyWhenMissing) {
    EXPECT_EQ(login(ScriptedReply::json(accepted({{"user_id", "42"}, {"Name", "Ann"}}, 0))).success, true);
    // The answer to a login does not tell that these writes are done, so the loop runs until both
    // records exist. ASSERT stops the test here because the checks below need them.
    ASSERT_TRUE(runUntil([] { return !DatabaseTestHooks::dump("Users/42").is_null() &&
                                     !DatabaseTestHooks::dump("Notifications/42").is_null(); }));
    EXPECT_EQ(DatabaseTestHooks::dump("Users/42/name"), "Ann");
    // The reply named only two fields, yet the new record has all 14.
    EXPECT_EQ(DatabaseTestHooks::dump("Users/42").size(), 14u);
    EXPECT_EQ(DatabaseTestHooks::dump("Notifications/42/message"), "on");

    // A second login finds the record and leaves it as it is.
    platform::database::Database::database().reference("Users/42/name").setValue("Changed elsewhere");
    runUntilIdle();
    EXPECT_EQ(login(ScriptedReply::json(accepted({{"user_id", "42"}, {"Name", "Ann"}}, 0))).success, true);
    // A write that must not happen cannot be waited for, so the loop is drained several times to
    // give a wrong overwrite the chance to show up.
    for (int i = 0; i < 5; ++i) runUntilIdle();
    EXPECT_EQ(DatabaseTestHooks::dump("Users/42/name"), "Changed elsewhere");
}

TEST_F(SignInTest, SecretsAreMaskedInEveryLineAndTheTokenIsKeptInTheKeychainOnly) {
    platform::runtime::LogCapture log;
    login(ScriptedReply::json(accepted({{"user_id", "42"}, {"userToken", "tok-SECRET"}}, 0)));
    signUp(ScriptedReply::json({{"status", "1"}, {"is_new_account", "true"}, {"user_id", "43"}, {"userToken", "tok2-SECRET"}}));
    runUntilIdle();
    // These three lines must be present first: with nothing captured, the search for SECRET below
    // would pass without proving anything. The password and both tokens contain that word, so a
    // single search covers them.
    EXPECT_TRUE(log.contains("Login Results : "));
    EXPECT_TRUE(log.contains("Register : "));
    EXPECT_TRUE(log.contains("Result : "));
    EXPECT_FALSE(log.contains("SECRET")) << log.text();

    auto defaultsFile = platform::foundation::readWholeFile(platform::foundation::UserDefaults::standard().file());
    // A defaults file that does not exist reads as empty text and passes, since it cannot hold the
    // token either.
    EXPECT_EQ(defaultsFile.value_or("").find("SECRET"), std::string::npos);
    // Sign-up ran last, so its token has replaced the one from the login.
    EXPECT_EQ(platform::foundation::Keychain::standard().get("userToken"), "tok2-SECRET");
}

TEST_F(SignInTest, ForgottenPasswordAnswers) {
    struct Case {
        std::string name;
        ScriptedReply reply;
        ResultTuple expected;
    };
    // Only the text "1" succeeds, and then the server's message is dropped: "Mail sent" comes back
    // as std::nullopt, where sign-up would pass it on. An object is required, so the same status
    // inside an array fails.
    const std::vector<Case> cases = {
        {"accepted", ScriptedReply::json({{"status", "1"}, {"message", "Mail sent"}}), answer(std::nullopt, 0, true)},
        {"refused", ScriptedReply::json({{"status", "0"}, {"message", "Email does not exist."}}),
         answer("Email does not exist.", 0, false)},
        {"refused without message", ScriptedReply::json({{"status", "2"}}), answer(kTemp, 0, false)},
        {"array reply", ScriptedReply::text(R"([{"status":"1"}])", 200, "application/json"), answer(kTemp, 0, false)},
        {"empty body", ScriptedReply::text("", 200), answer(kTemp, 0, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.replyOnce("forgot_password", c.reply);
        EXPECT_EQ(once([](auto done) { forgorPasswordManager().forgotPassword("a@b.c", done); }), c.expected);
    }
    EXPECT_EQ(backend.requests("forgot_password").at(0).json(), json({{"email", "a@b.c"}}));
    backend.stop();
    EXPECT_EQ(once([](auto done) { forgorPasswordManager().forgotPassword("a@b.c", done); }), answer(kTemp, 0, false));
}

TEST_F(SignInTest, SignUpAnswersByTheAccountState) {
    auto reply = [](json isNew, json extra = json::object()) {
        // Extra fields overwrite the defaults, and a null there stays in the reply as a null value
        // instead of removing the key. Only a null isNew erases its key, to script a reply without
        // an account state.
        json r = {{"status", "1"}, {"user_id", "42"}, {"userToken", "tok"}, {"message", "ok"}, {"is_new_account", isNew}};
        r.update(extra);
        if (isNew.is_null()) r.erase("is_new_account");
        return ScriptedReply::json(r);
    };
    struct Case {
        std::string name;
        ScriptedReply reply;
        ResultTuple expected;
        bool stores;
    };
    // Unlike login, sign-up reads is_new_account as text: "false" gives 0 and other text gives 1,
    // even "False". A missing, Boolean or numeric state gives -1; that still succeeds, but nothing
    // is stored. With a readable state a non-empty user_id is required, or the whole answer turns
    // into a failure. An accepted reply without a message answers with empty text, not
    // std::nullopt.
    const std::vector<Case> cases = {
        {"known", reply("false"), answer("ok", 0, true), true},
        {"new", reply("true"), answer("ok", 1, true), true},
        {"False is not false", reply("False"), answer("ok", 1, true), true},
        {"no state", reply(nullptr), answer("ok", -1, true), false},
        {"state as Boolean", reply(false), answer("ok", -1, true), false},
        {"state as number", reply(0), answer("ok", -1, true), false},
        {"accepted without message", ScriptedReply::json({{"status", "1"}, {"is_new_account", "false"}, {"user_id", "42"}}),
         answer("", 0, true), true},
        {"status as number", ScriptedReply::json({{"status", 1}, {"is_new_account", "false"}, {"user_id", "42"}}),
         answer(kTemp, 0, false), false},
        {"refused", ScriptedReply::json({{"status", "0"}, {"message", "Email already exists"}}),
         answer("Email already exists", 0, false), false},
        {"refused without message", ScriptedReply::json({{"status", "0"}}), answer(kTemp, 0, false), false},
        {"state but no user id", reply("true", {{"user_id", nullptr}}), answer(kTemp, 0, false), false},
        {"state and an empty user id", reply("true", {{"user_id", ""}}), answer(kTemp, 0, false), false},
        {"garbage", ScriptedReply::text("{\"status\":", 200), answer(kTemp, 0, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signOut();
        EXPECT_EQ(signUp(c.reply), c.expected);
        EXPECT_EQ(LoginDefaults().userId().has_value(), c.stores);
    }
    // Notification settings are made sure of for the stored user.
    signOut();
    signUp(reply("true"));
    EXPECT_TRUE(runUntil([] { return !DatabaseTestHooks::dump("Notifications/42").is_null(); }));
    // The body travels as given: only the caller encodes the address.
    EXPECT_EQ(backend.requests("register").at(0).json()["email"], "ann%40example.org");
    EXPECT_EQ(backend.requests("register").at(0).json()["password"], "pw-SECRET");
}

TEST_F(SignInTest, ABackEndThatHangsOrVanishesStillGetsOneAnswer) {
    backend.reply("login", ScriptedReply::hanging());
    Calls<ResultTuple> hung;
    // The manager is a temporary and is gone once this statement ends, while the answer comes only
    // after the stop below. The pending request must therefore not depend on the manager still
    // existing.
    LoginDataManager().login("a@b.c", "pw", [&](const ResultTuple& r) { hung(r); });
    // Waiting until the request has arrived makes the stop cut off a request in progress. The
    // calls after it cover the other case, where no back end is there from the start.
    ASSERT_TRUE(backend.waitForRequests(1));
    backend.stop();
    EXPECT_EQ(backendtest::onlyCall(hung), answer(kTemp, 0, false));
    EXPECT_EQ(once([](auto done) { LoginDataManager().login("a@b.c", "pw", done); }), answer(kTemp, 0, false));
    json body = {{"register_type", "gmail"}};
    EXPECT_EQ(once([&](auto done) { RegisterationDataManager().register_(body, nullptr, done); }),
              answer(kTemp, 0, false));
}
