// The user lists, the favourite mark and the favourite test.
#include <thread>

#include <nlohmann/json.hpp>

#include "app/backend/UserFilter.hpp"
#include "app/backend/ZoriZodDataManager.hpp"
#include "BackendTestSupport.hpp"
#include "app/common/LoginDefaults.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"

using namespace norvanta;
using backendtest::Calls;
using nlohmann::json;
using platform::database::DatabaseTestHooks;
using devbackend::ScriptedReply;

namespace {

using Outcome = std::pair<bool, std::string>;

// Builds one row per id in the given order, so tests can compare ids() with the same list. The
// distance is text, as the rows keep it in serverDistance.
json users(std::initializer_list<const char*> ids) {
    json data = json::array();
    for (const char* id : ids) data.push_back({{"user_id", id}, {"Name", std::string("N") + id}, {"distance", "1.5"}});
    return data;
}

// The manager is a member, so its rows live on from one list() call to the next within a test, and
// a test can see whether a later reply kept, replaced or cleared them. Each test gets a fresh
// fixture and so starts with a new manager.
class ListsTest : public backendtest::BackendTest {
protected:
    Outcome list(bool favourites, const std::string& id = "42", const std::string& filter = "") {
        Calls<Outcome> calls;
        auto done = [&](bool ok, const std::string& m) { calls({ok, m}); };
        if (favourites) manager.getFavUsers(id, filter, done);
        else manager.fetchallUsers(id, filter, done);
        Outcome outcome = backendtest::onlyCall(calls);
        // The answer alone is not enough to read the rows: without this, ids() could still show
        // the list from before the request.
        runUntilIdle();  // the rows are handed over on main
        return outcome;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& user : manager.userData()) out.push_back(user->userId);
        return out;
    }
    ZoriZodDataManager manager;
};

}  // namespace

TEST_F(ListsTest, ListRequestsNameTheUserInThePathAndSendTheFilter) {
    backend.reply("all_users", ScriptedReply::json({{"status", "1"}, {"data", users({"3", "4"})}}));
    backend.reply("get_user_favourite", ScriptedReply::json({{"status", "1"}, {"data", users({"4"})}}));
    EXPECT_EQ(list(false, "42", ""), Outcome(true, ""));
    EXPECT_EQ(ids(), (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(manager.userData()[0]->serverDistance, "1.5");
    // Both lists share the same rows in the manager, so the favourites replace the nearby users 3
    // and 4 instead of being added to them.
    EXPECT_EQ(list(true, "42", std::string(rawValue(UserFilter::female))), Outcome(true, ""));
    EXPECT_EQ(ids(), (std::vector<std::string>{"4"}));

    auto all = backend.requests("all_users").at(0);
    EXPECT_EQ(all.target, "/app/backend/app/users/all_users/42");
    // An empty filter is still sent as a key with empty text, not left out.
    EXPECT_EQ(all.json(), json({{"filter", ""}}));
    auto favourites = backend.requests("get_user_favourite").at(0);
    EXPECT_EQ(favourites.rest, "42");
    EXPECT_EQ(favourites.json(), json({{"filter", "female"}}));
}

TEST_F(ListsTest, RepliesWithoutAListAnswerAsEachEndpointSays) {
    struct Case {
        std::string name;
        bool favourites;
        ScriptedReply reply;
        Outcome expected;
        bool keepsRows;
    };
    // The two endpoints differ by one character: nearby passes on "User does not exist!" only with
    // the exclamation mark, favourites only without it, and the other spelling falls back to the
    // endpoint's own text. An empty list is a success, but a list whose entries are all unusable,
    // here {} and 5, is not. Rows survive a transport failure and the favourites' "no user" reply;
    // the other cases clear or replace them.
    const std::vector<Case> cases = {
        {"empty list", false, ScriptedReply::json({{"status", "1"}, {"data", json::array()}}), {true, ""}, false},
        {"bare array", false, ScriptedReply::text(users({"9"}).dump(), 200, "application/json"), {true, ""}, false},
        {"object and number", false, ScriptedReply::json({{"data", json::array({json::object(), 5})}}),
         {false, "Data not found!"}, false},
        {"nearby: no user", false, ScriptedReply::json({{"status", "0"}, {"message", "User does not exist!"}}),
         {false, "User does not exist!"}, false},
        {"nearby: no user without !", false, ScriptedReply::json({{"status", "0"}, {"message", "User does not exist"}}),
         {false, "Data not found!"}, false},
        {"favourites: no user", true, ScriptedReply::json({{"status", "0"}, {"message", "User does not exist"}}),
         {false, "User does not exist"}, true},
        {"favourites: no user with !", true, ScriptedReply::json({{"status", "0"}, {"message", "User does not exist!"}}),
         {false, "Request failed!"}, false},
        {"favourites: data not a list", true, ScriptedReply::json({{"data", json::object()}}), {false, "Request failed!"}, false},
        {"transport failure", false, ScriptedReply::text("<html/>", 503), {false, "Temporary error occured"}, true},
        {"favourites transport failure", true, ScriptedReply::text("", 200), {false, "Temporary error occured"}, true},
    };
    // With the log off (the executable's default) a nearby list is made into rows as it is read;
    // with it on, from the whole reply. Both answer alike.
    struct LogBackOn {
        // Done in a destructor because a failing ASSERT_EQ below returns from the test at once,
        // and the echo would otherwise stay off for the tests that follow.
        ~LogBackOn() { platform::runtime::setConsoleEcho(true); }
    } logBackOn;
    for (bool logOn : {true, false}) {
        platform::runtime::setConsoleEcho(logOn);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (logOn ? ", log on" : ", log off"));
            const char* endpoint = c.favourites ? "get_user_favourite" : "all_users";
            // Every case starts from a full list. Had the manager been empty already, rows that
            // were kept and rows that were cleared would look the same.
            backend.replyOnce(endpoint, ScriptedReply::json({{"data", users({"1", "2", "3"})}}));
            ASSERT_EQ(list(c.favourites), Outcome(true, ""));
            EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2", "3"}));
            backend.replyOnce(endpoint, c.reply);
            EXPECT_EQ(list(c.favourites), c.expected);
            if (c.keepsRows) EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2", "3"}));
            else if (c.name == "bare array") EXPECT_EQ(ids(), std::vector<std::string>{"9"});
            else EXPECT_TRUE(ids().empty());
        }
    }
}

TEST_F(ListsTest, AnIdThatCannotGoIntoAPathIsNeverSent) {
    for (const char* id : {"", "../logout", "7/../../deactivate", "42 ", "abc"}) {
        SCOPED_TRACE(id);
        // The id is refused as it stands, not trimmed or escaped: "42 " fails although "42" is
        // fine, and so does "abc", which has no path characters in it. The answer is the same text
        // as for a failed transfer, so only the request count below shows that nothing was sent.
        EXPECT_EQ(list(false, id), Outcome(false, "Temporary error occured"));
        EXPECT_EQ(list(true, id), Outcome(false, "Temporary error occured"));
    }
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(ListsTest, AnOvertakenListReplyNeverReplacesANewerOne) {
    auto slow = ScriptedReply::json({{"data", users({"1", "2"})}});
    slow.held = true;
    backend.replyOnce("all_users", slow);
    backend.replyOnce("all_users", ScriptedReply::json({{"data", users({"7"})}}));
    Calls<Outcome> calls;
    auto done = [&](bool ok, const std::string& m) { calls({ok, m}); };
    manager.fetchallUsers("42", "", done);
    // The first request has to arrive before the second one starts. One-time replies are handed
    // out in turn, and otherwise the held one could go to the newer request.
    ASSERT_TRUE(backend.waitForRequests(1));
    manager.fetchallUsers("42", "male", done);  // the screen switched the filter
    ASSERT_TRUE(calls.waitFor(1));
    backend.releaseHeld();  // the older reply arrives last
    ASSERT_TRUE(calls.waitFor(2));
    runUntilIdle();
    // The overtaken call still gets its own successful answer, and only its rows 1 and 2 are
    // thrown away. A caller therefore cannot tell from the answer that its list was replaced.
    EXPECT_EQ(calls.at(0), Outcome(true, ""));
    EXPECT_EQ(calls.at(1), Outcome(true, ""));
    EXPECT_EQ(ids(), std::vector<std::string>{"7"});
}

TEST_F(ListsTest, TheFavouriteMarkAnswersByItsStatusText) {
    struct Case {
        ScriptedReply reply;
        Outcome expected;
    };
    // The text "0" is a plain no with an empty message, and the server's "whatever" is not passed
    // on. A status that is missing or a number counts as no data.
    const std::vector<Case> cases = {
        {ScriptedReply::json({{"status", "1"}}), {true, ""}},
        {ScriptedReply::json({{"status", "0"}, {"message", "whatever"}}), {false, ""}},
        {ScriptedReply::json({{"status", 1}}), {false, "Data not found!"}},
        {ScriptedReply::json({{"message", "x"}}), {false, "Data not found!"}},
        {ScriptedReply::text("", 200), {false, "Temporary error occured"}},
    };
    for (const auto& c : cases) {
        backend.replyOnce("create_user_favourite", c.reply);
        Calls<Outcome> calls;
        manager.createFavUser("42", "7", "1", [&](bool ok, const std::string& m) { calls({ok, m}); });
        ASSERT_TRUE(calls.waitFor(1));
        EXPECT_EQ(calls.at(0), c.expected);
    }
    EXPECT_EQ(backend.requests("create_user_favourite").at(0).json(),
              json({{"user_id", "42"}, {"favouriteId", "7"}, {"favourite_status", "1"}}));
}

TEST_F(ListsTest, IsFaveUserReadsWhetherTheOtherUserMarkedMe) {
    // Asks once and checks how the answer comes: on the main thread, after the call has returned,
    // and exactly once. The loop is drained after the first answer so that a second one would be
    // counted.
    auto ask = [&](const std::string& other) {
        std::optional<bool> answer;
        int calls = 0;
        manager.isFaveUser(other, [&](bool fave) {
            EXPECT_TRUE(platform::runtime::isMainThread());
            answer = fave;
            ++calls;
        });
        EXPECT_FALSE(answer.has_value());  // never inside the call
        runUntil([&] { return answer.has_value(); });
        runUntilIdle();
        EXPECT_EQ(calls, 1);
        // If no answer came this gives false, but the count check above has then already failed
        // the test.
        return answer.value_or(false);
    };
    EXPECT_FALSE(ask("7"));  // nobody signed in
    LoginDefaults().setUserId("3");
    auto& db = platform::database::Database::database();
    // The path is Favourite/<signed-in user>/<other user>, so this says that 7 marked 3. Only the
    // text "1" counts as a mark: "0", the number 1 and a missing entry all answer false.
    db.reference("Favourite/3/7").setValue(json{{"Favourite", "1"}});
    db.reference("Favourite/3/8").setValue(json{{"Favourite", "0"}});
    db.reference("Favourite/3/9").setValue(json{{"Favourite", 1}});
    db.reference("Favourite/7/3").setValue(json{{"Favourite", "1"}});  // my mark on 7: not what is asked
    runUntilIdle();
    EXPECT_TRUE(ask("7"));
    EXPECT_FALSE(ask("8"));
    EXPECT_FALSE(ask("9"));
    EXPECT_FALSE(ask("10"));
    EXPECT_FALSE(ask("a.b"));
    platform::database::DatabaseTestHooks::denyAccess(*DatabaseTestHooks::processServer(), "Favourite");
    // The same question answered true a few lines earlier, so this false comes from the refused
    // read: a failed lookup looks like "not marked" to the caller.
    EXPECT_FALSE(ask("7"));
}
