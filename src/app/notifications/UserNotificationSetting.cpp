/*
 * Turns the signed-in id into a database reference and writes the default notification settings
 * record there.
 */
#include "app/notifications/UserNotificationSetting.hpp"

#include <nlohmann/json.hpp>

#include "app/common/LoginDefaults.hpp"
#include "app/realtime/NotificationSettingsRecord.hpp"
#include "platform/database/DatabaseReference.hpp"

namespace norvanta {

UserNotificationSetting& UserNotificationSetting::shared() {
    static UserNotificationSetting setting;
    return setting;
}

void UserNotificationSetting::notificationExist() {
    auto userId = LoginDefaults().userId();
    if (!userId) return;
    // An id that yields no reference ends here too, with nothing written.
    if (auto ref = NotificationSettingsRecord::reference(*userId))
        ref->setValue(NotificationSettingsRecord::defaultRecord());
}

}  // namespace norvanta
