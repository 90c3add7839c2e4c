/*
 * Keeps the push id in memory behind a mutex and copies it to the database on request;
 * setDeviceToken() alone leaves the stored record unchanged until updateDeviceToken() runs.
 */
#include "app/realtime/DeviceToken.hpp"

#include <nlohmann/json.hpp>

#include "app/common/LoginDefaults.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/Database.hpp"
#include "platform/runtime/ConsoleLog.hpp"

namespace norvanta {

DeviceToken& DeviceToken::shared() {
    static DeviceToken holder;
    return holder;
}

std::string DeviceToken::deviceToken() const {
    std::lock_guard lock(mutex_);
    return deviceToken_;
}

void DeviceToken::setDeviceToken(const std::string& playerId) {
    std::lock_guard lock(mutex_);
    deviceToken_ = playerId;
}

void DeviceToken::updateDeviceToken() {
    auto userId = LoginDefaults().userId();
    if (!userId) return;
    if (!isUsableNodeKey(*userId)) {
        platform::runtime::consoleLog("device_token not written, unusable user id: ", *userId);
        return;
    }
    // Writes at the device_token child, so the user's other fields stay. deviceToken() takes the
    // mutex itself, so mutex_ must not be held here.
    platform::database::Database::database()
        .reference(FirebaseNode::users)
        .child(*userId)
        .child(FirebaseNode::deviceToken)
        .setValue(deviceToken());
}

}  // namespace norvanta
