#pragma once
// The process's copy of the signed-in user's notification settings (the record
// Notifications/<user id>) as flags for the settings screen. notificationExist() makes sure
// the record exists, writing the default (every option on) when it does not, and loads the
// flags. The flags and the reference are used on the main queue; notificationExist() may be
// called from any queue (it hands its work to the main queue).
#include <functional>
#include <optional>
#include <string>

#include "platform/database/DataSnapshot.hpp"
#include "platform/database/DatabaseReference.hpp"

namespace norvanta {

class NotificationAlert {
public:
    static NotificationAlert& sharedInstance();

    bool customNotification = false;  // "noti_status" is not "offline"
    bool notigicationTone = false;    // "tone" is "on"
    bool vibrate = false;             // "vibrate" is "on"
    bool light = false;               // not used
    bool pushNotification = false;    // "message" is "on"
    bool favMark = false;             // not used
    // Notifications/<id> of the user last loaded.
    std::optional<platform::database::DatabaseReference> notificationRefOnOff;

    // Signed in: reads the record once; when it exists, loads the flags from what it read
    // (as fetchNotificationSetting would, each missing child leaving its flag alone); when it
    // is missing, sets the four flags true and writes the default record. Nobody signed in:
    // nothing.
    void notificationExist();
    // Starts the four reads that set the flags; each missing child leaves its flag alone.
    void fetchNotificationSetting();
    // Reads one child of notificationRefOnOff; `success` gets, for type "offline", whether the
    // text is not "offline", and for "tone", "vibrate" or "message", whether it is "on". No
    // call for a missing child, a value that is not a text or another type.
    void fetchData(const std::string& key, const std::string& type, std::function<void(bool)> success);

private:
    NotificationAlert() = default;
    void loadFor(const std::string& userId);
    void applySettings(const platform::database::DataSnapshot& record);
};

}  // namespace norvanta
