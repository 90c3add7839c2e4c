#pragma once
// Writes the default notification settings record for the signed-in user without reading
// the node first (so it replaces any record there).
namespace norvanta {

class UserNotificationSetting {
public:
    static UserNotificationSetting& shared();
    // Notifications/<signed-in id> = every option on; nothing when nobody is signed in.
    void notificationExist();

private:
    UserNotificationSetting() = default;
};

}  // namespace norvanta
