#pragma once
// The notification tests' fixture. Every test of this folder also runs in one process with
// the others, so it starts from a clean slate: nobody signed in, no stored light colour, no
// settings records, the in-memory copy's flags false, no pending reminders.
#include "app/common/LoginDefaults.hpp"
#include "app/realtime/NotificationAlert.hpp"
#include "platform/database/Database.hpp"
#include "platform/services/notifications/UserNotificationTestHooks.hpp"
#include "support/Harness.hpp"

namespace testsupport {

class NotificationHarness : public Harness {
protected:
    NotificationHarness() { clean(); }
    ~NotificationHarness() override { clean(); }

private:
    void clean() {
        norvanta::LoginDefaults defaults;
        defaults.setUserId(std::nullopt);
        defaults.setLedColour(std::nullopt);
        platform::database::Database::database().reference("Notifications").setValue(nullptr);
        auto& alert = norvanta::NotificationAlert::sharedInstance();
        alert.customNotification = alert.notigicationTone = alert.vibrate = alert.pushNotification = false;
        alert.light = alert.favMark = false;
        alert.notificationRefOnOff.reset();
        platform::services::UserNotificationTestHooks::reset();
        runUntilIdle();
    }
};

}  // namespace testsupport
