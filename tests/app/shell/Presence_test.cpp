// Presence: the signed-in user's record and the back end's status report follow the
// application's activation; nothing happens while nobody is signed in.
#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include "app/backend/LoginDataManager.hpp"
#include "platform/database/Database.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "ShellTestSupport.hpp"

using namespace norvanta;
using nlohmann::json;
using platform::ui::Application;
using devbackend::ScriptedReply;

namespace {

// The presence fixture sees both effects of an activation change: tree() shows what was written to
// the database, and the fake back end keeps the "statusUpdate" requests that were sent.
class PresenceTest : public shelltest::ShellTest {
protected:
    // The base SetUp comes first because it starts the back end and registers the screens. The
    // default reply has no "data", so a report answered with it brings no profile to rewrite the
    // record with; tests that need a rewrite script their own reply.
    void SetUp() override {
        ShellTest::SetUp();
        backend.reply("statusUpdate", ScriptedReply::json({{"status", "1"}, {"message", "Status updated"}}));
    }
    // Signed in as 7 with a record that has more than the presence children.
    void signedInWithRecord() {
        // The tests call this after launch(), so the launch itself ran signed out and sent no
        // report. The request counts therefore start at zero when the test begins to leave or
        // return.
        signIn("7");
        // "name" and "device_token" are there to show whether a presence write spares the other
        // children. The status starts as "Online", so a later "Offline" can only come from a
        // write.
        platform::database::Database::database().reference("Users/7").setValue(
            json{{"id", "7"}, {"name", "Ada"}, {"status", "Online"}, {"device_token", "p-1"}, {"time_stamp", 1}});
        runUntilIdle();
    }
    // Returns the statuses in the order in which the back end recorded the requests. A missing
    // field reads as "" and so fails a comparison instead of throwing.
    std::vector<std::string> reportedStatuses() {
        std::vector<std::string> out;
        for (const auto& r : backend.requests("statusUpdate")) {
            auto body = r.json();
            EXPECT_EQ(body.value("user_id", ""), "7");
            out.push_back(body.value("status", ""));
        }
        return out;
    }
    // Whole milliseconds, rounded down: a wall time of 12.3456 seconds gives 12345.
    static double serverMillis() {
        return std::floor(platform::runtime::RunLoop::main().clock()->wallTime() * 1000.0);
    }
};

}  // namespace

TEST_F(PresenceTest, LeavingMarksOfflineWithTheServerTimeAndReportsItOnce) {
    launch();
    signedInWithRecord();
    // The capture starts after the launch, so its first line belongs to the leave.
    platform::runtime::LogCapture log;
    auto& app = Application::shared();
    app.enterBackground();
    runUntilIdle();
    EXPECT_EQ(log.lines().front(), "applicationWillResignActive");
    // The status and the time stamp change while the name and the token survive, so leaving
    // updates single children and does not replace the record.
    auto record = tree("Users/7");
    EXPECT_EQ(record["status"], "Offline");
    // The test does not advance the clock between the leave and this check, which is why the stamp
    // can be compared exactly.
    EXPECT_DOUBLE_EQ(record["time_stamp"].get<double>(), serverMillis());
    EXPECT_EQ(record["name"], "Ada");
    EXPECT_EQ(record["device_token"], "p-1");
    ASSERT_TRUE(backend.waitForRequests(1));
    // A list of exactly one entry also shows that going to the background adds no second report to
    // the one made on resigning.
    EXPECT_EQ(reportedStatuses(), std::vector<std::string>{"Offline"});
}

TEST_F(PresenceTest, ReturningMarksOnlineAtOnceAndTheReplyRewritesAnExistingRecord) {
    launch();
    signedInWithRecord();
    auto& app = Application::shared();
    app.enterBackground();
    // Waiting for the first report before returning fixes the order of the two requests checked
    // below.
    ASSERT_TRUE(backend.waitForRequests(1));
    // Without this minute a newly written time stamp could equal the one from the leave, and the
    // checks on it would prove nothing.
    clock().advance(60);
    const auto lastSeen = tree("Users/7/time_stamp");
    // Scripted before the return, so that the "Online" report gets the profile. The reply spells
    // the key "Name", the record "name".
    backend.reply("statusUpdate",
                  ScriptedReply::json({{"status", "1"}, {"data", json::array({{{"user_id", "7"}, {"Name", "Ada B"}}})}}));
    app.enterForeground();
    // The run loop has not been run since enterForeground(), so this status was written during the
    // call and did not wait for the reply.
    EXPECT_EQ(tree("Users/7/status"), "Online") << "written at once";
    EXPECT_EQ(tree("Users/7/time_stamp"), lastSeen) << "becoming active writes no time stamp itself";
    ASSERT_TRUE(backend.waitForRequests(2));
    EXPECT_EQ(reportedStatuses(), (std::vector<std::string>{"Offline", "Online"}));
    // The reply's profile replaces the whole record (a fresh time stamp with it).
    runUntil([] { return tree("Users/7/name") == "Ada B"; });
    // The wait above looks at the name because the status was "Online" before the reply came and
    // could not show that the rewrite had happened.
    EXPECT_EQ(tree("Users/7/status"), "Online");
    EXPECT_NE(tree("Users/7/time_stamp"), lastSeen);
}

// The "Online" reply (or the record's read after it) may answer only after the user left
// again, as when the database service restarts in between: the late rewrite still carries
// the new profile, but the user stays offline with the last-seen time the leave wrote.
TEST_F(PresenceTest, AReplyThatAnswersAfterTheUserLeftAgainKeepsTheUserOffline) {
    launch();
    signedInWithRecord();
    auto& app = Application::shared();
    app.enterBackground();
    ASSERT_TRUE(backend.waitForRequests(1));
    auto late = ScriptedReply::json({{"status", "1"}, {"data", json::array({{{"user_id", "7"}, {"Name", "Ada B"}}})}});
    // A held reply stays unanswered until releaseHeld(), which lets the test put a second leave
    // between the request and its answer.
    late.held = true;
    backend.reply("statusUpdate", late);
    app.enterForeground();
    // The "Online" request must have reached the back end before the user leaves again; otherwise
    // the reply would not be late.
    ASSERT_TRUE(backend.waitForRequests(2));
    clock().advance(60);
    app.enterBackground();
    // Read after the second leave, so it is that leave's stamp and not the one from the first, a
    // minute earlier.
    const auto lastSeen = tree("Users/7/time_stamp");
    ASSERT_EQ(tree("Users/7/status"), "Offline");
    // The reply arrives a minute after the leave. If the leave was at T, a rewrite that took its
    // own time would store T plus 60 seconds, so an unchanged stamp shows that the old one was
    // carried over.
    clock().advance(60);
    backend.releaseHeld();
    runUntil([] { return tree("Users/7/name") == "Ada B"; });
    // Checked only once the new name is there: before that, "Offline" would merely mean that the
    // late reply had not been handled yet.
    EXPECT_EQ(tree("Users/7/status"), "Offline");
    EXPECT_EQ(tree("Users/7/time_stamp"), lastSeen);

    // Back in the foreground, the next reply's rewrite says "Online" again.
    backend.reply("statusUpdate",
                  ScriptedReply::json({{"status", "1"}, {"data", json::array({{{"user_id", "7"}, {"Name", "Ada C"}}})}}));
    // The name "Ada C" differs from the earlier "Ada B", so the wait that follows cannot be
    // satisfied by the previous rewrite.
    app.enterForeground();
    runUntil([] { return tree("Users/7/name") == "Ada C"; });
    EXPECT_EQ(tree("Users/7/status"), "Online");
}

TEST_F(PresenceTest, ResignThenTerminateWritesAndReportsOfflineTwice) {
    launch();
    signedInWithRecord();
    auto& app = Application::shared();
    // Resigning and terminating each send a report of their own; the second is not dropped for
    // repeating the status.
    app.resignActive();
    app.terminate();
    ASSERT_TRUE(backend.waitForRequests(2));
    EXPECT_EQ(reportedStatuses(), (std::vector<std::string>{"Offline", "Offline"}));
    EXPECT_EQ(tree("Users/7/status"), "Offline");
}

TEST_F(PresenceTest, APromptAroundTheApplicationMarksOfflineThenOnlineAgain) {
    launch();
    signedInWithRecord();
    auto& app = Application::shared();
    // Only the active state is lost here, without going to the background, and that is enough to
    // mark the user offline.
    app.resignActive();
    EXPECT_EQ(tree("Users/7/status"), "Offline");
    app.becomeActive();
    EXPECT_EQ(tree("Users/7/status"), "Online");
    ASSERT_TRUE(backend.waitForRequests(2));
    // The two reports go out on different sessions, so they may arrive in either order.
    auto statuses = reportedStatuses();
    // Sorting puts "Offline" before "Online" whatever the order of arrival, so the comparison does
    // not depend on timing.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<std::string>{"Offline", "Online"}));
}

TEST_F(PresenceTest, SignedOutNothingIsWrittenOrSent) {
    launch();
    platform::runtime::LogCapture log;
    auto& app = Application::shared();
    app.enterBackground();
    app.enterForeground();
    app.resignActive();
    app.terminate();
    runUntilIdle();
    // Null for the whole "Users" branch means that no record was created under any id, not even an
    // empty one.
    EXPECT_TRUE(tree("Users").is_null());
    EXPECT_EQ(backend.requestCount(), 0u);
    // Four transitions give two lines: enterBackground() and resignActive() each pass through
    // resigning once, while returning and terminating print nothing here.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"applicationWillResignActive", "applicationWillResignActive"}))
        << "the resign line is printed before the test";
}

TEST_F(PresenceTest, ASignedInUserIsMarkedOnlineRightAfterLaunch) {
    // The id is stored before the launch, unlike in the other tests, so the launch's own
    // activation already finds a user.
    signIn("7");
    launch();
    // There was no record beforehand, so this write also creates it.
    EXPECT_EQ(tree("Users/7/status"), "Online");
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_EQ(reportedStatuses(), std::vector<std::string>{"Online"});
}

TEST_F(PresenceTest, AStoredIdThatCannotNameARecordWritesNothing) {
    launch();
    // The slashes keep this id from being a single key below "Users". It counts as signed in, yet
    // neither the write nor the report may use it.
    signIn("7/../x");
    platform::runtime::LogCapture log;
    Application::shared().enterBackground();
    Application::shared().enterForeground();
    runUntilIdle();
    EXPECT_TRUE(tree("Users").is_null());
    EXPECT_EQ(backend.requestCount(), 0u);
    // The refusal leaves a trace in the log, which tells this case apart from being signed out.
    EXPECT_TRUE(log.contains("unusable user id"));
}

// A login whose answers come around the quit: the record the login creates says "Online", but
// after the quit the user is offline, whichever of the login's reply, the record's read and the
// termination comes first.
namespace {

// Each value names the point at which the quit falls in the login's sequence: the back end's
// reply, then the read of the record, then the write that says "Online".
enum class QuitComes { afterTheRecord, betweenTheReplyAndTheRead, beforeTheReply };

class LoginThenQuitTest : public PresenceTest, public ::testing::WithParamInterface<QuitComes> {
protected:
    // Resigns before terminating, and nothing brings the application back afterwards, so "Offline"
    // has to be the final state.
    static void quit() {
        auto& app = Application::shared();
        app.resignActive();
        app.terminate();
    }
};

}  // namespace

TEST_P(LoginThenQuitTest, TheUserIsOfflineAfterTheQuit) {
    auto reply = ScriptedReply::json(
        {{"status", "1"},
         {"is_new_account", 0},
         {"user_data", json::array({{{"user_id", "7"}, {"userToken", "t-7"}, {"Name", "Ada"}}})}});
    // Holding the login reply lets each case choose whether the quit comes before or after it.
    reply.held = true;
    backend.reply("login", reply);
    launch();
    // The callback holds its own share of the flag, so the flag stays valid even if the callback
    // runs after the test body has ended.
    auto answered = std::make_shared<std::atomic<bool>>(false);  // told on the URL session's queue
    LoginDataManager().login("ada@example.org", "walkies42", [answered](const ResultTuple&) { *answered = true; });
    // The launch ran signed out and sent nothing, so the one request awaited here is the login's.
    ASSERT_TRUE(backend.waitForRequests(1));
    auto& client = platform::database::Database::database();

    switch (GetParam()) {
        case QuitComes::afterTheRecord:
            backend.releaseHeld();
            // "Online" in the record means that the login has finished its write, so the quit that
            // follows is an ordinary one.
            ASSERT_TRUE(runUntil([] { return tree("Users/7/status") == "Online"; }));
            quit();
            break;
        case QuitComes::betweenTheReplyAndTheRead:
            // Delivery has to be held before the reply is released; otherwise the read could be
            // answered before the quit and this would become the first case.
            platform::database::DatabaseTestHooks::holdDelivery(client);  // the record's read waits
            backend.releaseHeld();
            ASSERT_TRUE(runUntil([&] { return answered->load(); }));
            quit();
            // The read is answered only now, with the application already terminated, so the
            // login's write comes after the "Offline" one.
            platform::database::DatabaseTestHooks::releaseDelivery(client);
            break;
        case QuitComes::beforeTheReply:
            // The login is still unanswered at this point, so the reply, the read and the write
            // all follow the termination.
            quit();
            backend.releaseHeld();
            ASSERT_TRUE(runUntil([&] { return answered->load(); }));
            break;
    }
    // Without this wait the status could be checked before the login's write, which is the very
    // step that might turn it back to "Online".
    ASSERT_TRUE(runUntil([] { return tree("Users/7/name") == "Ada"; })) << "the login's record is written";
    runUntilIdle();
    EXPECT_EQ(tree("Users/7/status"), "Offline");
    EXPECT_TRUE(tree("Users/7/time_stamp").is_number());
}

// Runs the test once for each of the three orders; the function supplies readable test name
// suffixes, which must be unique.
INSTANTIATE_TEST_SUITE_P(EveryOrder, LoginThenQuitTest,
                         ::testing::Values(QuitComes::afterTheRecord, QuitComes::betweenTheReplyAndTheRead,
                                           QuitComes::beforeTheReply),
                         [](const ::testing::TestParamInfo<QuitComes>& info) {
                             switch (info.param) {
                                 case QuitComes::afterTheRecord: return std::string("QuitAfterTheRecord");
                                 case QuitComes::betweenTheReplyAndTheRead: return std::string("QuitBetweenReplyAndRead");
                                 case QuitComes::beforeTheReply: return std::string("QuitBeforeTheReply");
                             }
                             // Reached only by a value outside the enumerators, so that each path
                             // returns a string.
                             return std::string();
                         });
