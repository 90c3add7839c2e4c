/*
 * Posts a sign-up body and reduces the outcome to one ResultTuple, whether a reply comes back or
 * the call fails. The reply is checked step by step, and the user's id and token are stored only
 * after the last check has passed.
 */
#include "app/backend/RegisterationDataManager.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/APIManager.hpp"
#include "app/backend/MaskedLog.hpp"
#include "app/common/JsonFields.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/realtime/NotificationAlert.hpp"

namespace norvanta {

namespace {
using nlohmann::json;

ResultTuple handleRegisterReply(const json& reply) {
    logMasked("Result : ", reply);
    auto status = textValue(reply, "status");
    if (!status) return {false, kTemporaryError, 0};
    auto message = textValue(reply, "message");
    if (*status != "1") return {false, message.value_or(kTemporaryError), 0};
    auto isNew = textValue(reply, "is_new_account");
    // An accepted reply without an account state counts as success, but returns before the id is
    // looked at, so the stored login stays unchanged.
    if (!isNew) return {true, message.value_or(""), -1};
    auto userId = textValue(reply, "user_id");
    // Must come before the first write to LoginDefaults, so that a rejected id leaves nothing half
    // stored.
    if (!userId || !isBackendUserId(*userId)) return {false, kTemporaryError, 0};
    LoginDefaults defaults;
    defaults.setUserId(*userId);
    defaults.setUserToken(textValue(reply, "userToken").value_or(""));
    NotificationAlert::sharedInstance().notificationExist();
    return {true, message.value_or(""), *isNew == "false" ? 0 : 1};
}
}  // namespace

void RegisterationDataManager::register_(const json& body, std::shared_ptr<const platform::graphics::Bitmap>,
                                         Completion success) const {
    logMasked("Register : ", body);
    APIManager().apiCall(
        ApiHTTPMethod::POST, API::register_, body, [success](const json& reply) { success(handleRegisterReply(reply)); },
        [success](const std::map<std::string, std::string>&) { success({false, kTemporaryError, 0}); });
}

}  // namespace norvanta
