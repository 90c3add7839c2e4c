/*
 * Copies a back-end user object into plain fields and writes most of them out again as a realtime
 * record. The two sides use different key names: "about" is read but "aboutstory" is written, and
 * "dogs_count" becomes "dogcount".
 */
#include "app/backend/NVUser.hpp"

#include <nlohmann/json.hpp>

#include "app/common/DateTime.hpp"
#include "app/common/JsonFields.hpp"
#include "app/realtime/DeviceToken.hpp"
#include "platform/services/push/PushClient.hpp"

namespace norvanta {

NVUser::NVUser(const nlohmann::json& payload)
    : id(textField(payload, "user_id")),
      name(textField(payload, "Name")),
      email(textField(payload, "email")),
      profilePic(textField(payload, "profilePic")),
      deviceToken(textField(payload, "device_token")),
      gender(textField(payload, "gender")),
      status(textField(payload, "status")),
      verify_status(textField(payload, "verify_status")),
      dogcount(textField(payload, "dogs_count")),
      distance(textField(payload, "distance")),
      dogname(textField(payload, "dog_name")),
      age(textField(payload, "age")),
      aboutstory(textField(payload, "about")),
      lastSeen(numberValue(payload, "time_stamp").value_or(0)) {}

nlohmann::json NVUser::firebaseInfo() const {
    // This step must come before the object is built, because "device_token" below reads what it
    // stores. Without a player id, the token DeviceToken already holds is used.
    auto state = platform::services::PushClient::shared().permissionSubscriptionState();
    if (state.userId) {
        DeviceToken::shared().setDeviceToken(*state.userId);
        DeviceToken::shared().updateDeviceToken();
    }
    // The status, verify_status, deviceToken and lastSeen fields read from the payload are not
    // written; the record gets fixed or current values in their place.
    return nlohmann::json{
        {"id", id},
        {"name", name},
        {"status", "Online"},
        {"device_token", DeviceToken::shared().deviceToken()},
        {"profilePic", profilePic.empty() ? std::string() : image()},
        {"email", email},
        {"gender", gender},
        {"age", age},
        {"distance", distance},
        {"aboutstory", aboutstory},
        {"dogcount", dogcount},
        {"dogname", dogname},
        {"verify_status", ""},
        {"time_stamp", unixTimeStamp()},
    };
}

}  // namespace norvanta
