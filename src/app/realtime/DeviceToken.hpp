#pragma once
// The single holder of this device's push player id (the push service's id for this device,
// by which other users' chats address their pushes). It starts empty at every launch and is
// never kept on the device; updateDeviceToken() mirrors it into the signed-in user's record.
// Used on the main queue; the value itself is safe to read from any queue.
#include <mutex>
#include <string>

namespace norvanta {

class DeviceToken {
public:
    static DeviceToken& shared();

    std::string deviceToken() const;
    void setDeviceToken(const std::string& playerId);

    // Sets Users/<signed-in id>/device_token to deviceToken() (an empty one included); does
    // nothing when nobody is signed in.
    void updateDeviceToken();

private:
    DeviceToken() = default;
    mutable std::mutex mutex_;
    std::string deviceToken_;
};

}  // namespace norvanta
