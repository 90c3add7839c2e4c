/*
 * Checks how the signed-in user's record under "Notifications/<user id>" is loaded into the flags
 * of the shared NotificationAlert, and when a default record is written instead. A test sets the
 * user id in LoginDefaults, may store a record, calls notificationExist and runs the queues before
 * it compares flags and database. The alert is one object for the whole process, so the tests
 * count on its flags being off when each of them starts. Two tests cover the single-value query
 * fetchData and the writer that does not look for an existing record.
 */
#include "app/realtime/NotificationAlert.hpp"

#include <thread>

#include <nlohmann/json.hpp>

#include "app/common/LoginDefaults.hpp"
#include "app/notifications/UserNotificationSetting.hpp"
#include "app/realtime/NotificationSettingsRecord.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "NotificationTestSupport.hpp"

using nlohmann::json;
using namespace norvanta;
using platform::database::Database;
using platform::database::DatabaseTestHooks;

namespace {

class NotificationAlertTest : public testsupport::NotificationHarness {
protected:
    NotificationAlert& alert() { return NotificationAlert::sharedInstance(); }
    // The arguments follow the record's order: custom comes from "noti_status", tone from "tone",
    // vibrate from "vibrate" and push from "message".
    void flags(bool custom, bool tone, bool vibrate, bool push) {
        EXPECT_EQ(alert().customNotification, custom);
        EXPECT_EQ(alert().notigicationTone, tone);
        EXPECT_EQ(alert().vibrate, vibrate);
        EXPECT_EQ(alert().pushNotification, push);
    }
};

const json kDefaultRecord = {{"noti_status", "online"}, {"tone", "on"}, {"vibrate", "on"}, {"message", "on"}};

TEST_F(NotificationAlertTest, AUserWithoutARecordGetsTheDefaultAndEveryFlagOn) {
    flags(false, false, false, false);
    LoginDefaults().setUserId("7");
    alert().notificationExist();
    // The reference is set before the call returns, while the record and the flags are checked
    // only after the queues have run.
    ASSERT_TRUE(alert().notificationRefOnOff.has_value());
    EXPECT_EQ(alert().notificationRefOnOff->path(), "Notifications/7");
    runUntilIdle();
    EXPECT_EQ(DatabaseTestHooks::dump("Notifications/7"), kDefaultRecord);
    flags(true, true, true, true);
    // These two flags have no child in the record, so loading or creating one leaves them off.
    EXPECT_FALSE(alert().light);
    EXPECT_FALSE(alert().favMark);
    EXPECT_EQ(NotificationSettingsRecord::defaultRecord(), kDefaultRecord);
}

TEST_F(NotificationAlertTest, AnExistingRecordLoadsTheFlagsAndIsNotWritten) {
    struct Case {
        json record;
        bool custom, tone, vibrate, push;
    };
    // The master and the other flags follow different rules. "noti_status" turns the master off
    // only as "offline", so "Online" and the empty text both mean on; the other three need exactly
    // "on", so "On" and the empty text mean off.
    const std::vector<Case> cases = {
        {{{"noti_status", "offline"}, {"tone", "off"}, {"vibrate", "off"}, {"message", "off"}}, false, false, false, false},
        {{{"noti_status", "online"}, {"tone", "off"}, {"vibrate", "on"}, {"message", "off"}}, true, false, true, false},
        {{{"noti_status", "Online"}, {"tone", "On"}, {"vibrate", ""}, {"message", ""}}, true, false, false, false},
        {{{"noti_status", ""}, {"tone", "on"}, {"vibrate", "on"}, {"message", "on"}}, true, true, true, true},
    };
    LoginDefaults().setUserId("7");
    for (const auto& c : cases) {
        Database::database().reference("Notifications/7").setValue(c.record);
        alert().notificationExist();
        runUntilIdle();
        SCOPED_TRACE(c.record.dump());
        flags(c.custom, c.tone, c.vibrate, c.push);
        EXPECT_EQ(DatabaseTestHooks::dump("Notifications/7"), c.record);
    }
}

// Only a text value moves a flag. For user 8 just "noti_status" qualifies, so the master goes off
// and the other three keep what user 7's record set.
TEST_F(NotificationAlertTest, MissingOrWronglyTypedChildrenLeaveTheirFlagsAlone) {
    LoginDefaults().setUserId("7");
    Database::database().reference("Notifications/7").setValue(kDefaultRecord);
    alert().notificationExist();
    runUntilIdle();
    flags(true, true, true, true);
    // Another user of this process whose record lacks "tone" and holds numbers elsewhere.
    LoginDefaults().setUserId("8");
    Database::database().reference("Notifications/8").setValue(
        json{{"noti_status", "offline"}, {"vibrate", 0}, {"message", {{"nested", "on"}}}});
    alert().notificationExist();
    runUntilIdle();
    flags(false, true, true, true);
}

TEST_F(NotificationAlertTest, NobodySignedInOrAnUnusableIdDoesNothing) {
    alert().notificationExist();
    // With the slash this would name a child below user 7's record instead of a record of its own.
    LoginDefaults().setUserId("7/status");
    alert().notificationExist();
    LoginDefaults().setUserId("");
    alert().notificationExist();
    runUntilIdle();
    EXPECT_FALSE(alert().notificationRefOnOff.has_value());
    EXPECT_TRUE(DatabaseTestHooks::dump().is_null());
    flags(false, false, false, false);
}

TEST_F(NotificationAlertTest, CalledFromAReplyQueueTheWorkHappensOnTheMainQueue) {
    LoginDefaults().setUserId("7");
    std::thread reply([] { NotificationAlert::sharedInstance().notificationExist(); });
    // The calling thread has ended before the queue runs, so the remaining work must not depend on
    // it.
    reply.join();
    runUntil([&] { return alert().pushNotification; });
    EXPECT_EQ(DatabaseTestHooks::dump("Notifications/7"), kDefaultRecord);
}

TEST_F(NotificationAlertTest, FetchDataAnswersOnlyForKnownTypesAndTexts) {
    LoginDefaults().setUserId("7");
    Database::database().reference("Notifications/7").setValue(json{{"noti_status", "x"}, {"tone", "on"}, {"n", 1}});
    // Set by hand because notificationExist, which otherwise sets it, is not called in this test.
    alert().notificationRefOnOff = NotificationSettingsRecord::reference("7");
    std::vector<std::string> answers;
    // Each callback adds its label with "+" or "-". A label that is absent therefore means the
    // callback never ran, which is different from an answer of off.
    auto record = [&](const std::string& label) { return [&answers, label](bool on) { answers.push_back(label + (on ? "+" : "-")); }; };
    alert().fetchData("noti_status", "offline", record("status"));
    alert().fetchData("tone", "tone", record("tone"));
    alert().fetchData("tone", "other", record("unknown type"));
    alert().fetchData("n", "message", record("number"));
    alert().fetchData("missing", "message", record("missing"));
    runUntilIdle();
    // "x" is not "offline", so the status answers on. An unknown type, a number and a missing
    // child give no answer at all.
    EXPECT_EQ(answers, (std::vector<std::string>{"status+", "tone+"}));
}

TEST_F(NotificationAlertTest, TheUnconditionalWriterReplacesAnyRecord) {
    UserNotificationSetting::shared().notificationExist();  // nobody signed in
    EXPECT_TRUE(DatabaseTestHooks::dump().is_null());
    LoginDefaults().setUserId("7");
    Database::database().reference("Notifications/7").setValue(json{{"noti_status", "offline"}});
    UserNotificationSetting::shared().notificationExist();
    // The one-child record gives way to the full default. No queue is run in between: the write
    // shows in the dump at once.
    EXPECT_EQ(DatabaseTestHooks::dump("Notifications/7"), kDefaultRecord);
}

}  // namespace
