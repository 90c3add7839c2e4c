/*
 * Sends the login request and turns the reply, or a failed request, into one ResultTuple.
 * handleReply checks the user object and its id before it stores anything, then stores the id and
 * token, sees to the notification settings and asks for the realtime record, in that order.
 */
#include "app/backend/LoginDataManager.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/APIManager.hpp"
#include "app/backend/MaskedLog.hpp"
#include "app/backend/NVUser.hpp"
#include "app/common/JsonFields.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/realtime/FirebaseUserHandler.hpp"
#include "app/realtime/NotificationAlert.hpp"

namespace norvanta {

namespace {
using nlohmann::json;

ResultTuple refused(std::optional<std::string> message = std::nullopt) {
    // An empty message still counts as a message and is passed on. The last value is 0 here as for
    // a known account, so it means something only on success.
    return {false, message.value_or(kTemporaryError), 0};
}

ResultTuple handleReply(const json& reply) {
    logMasked("Login Results : ", reply);
    auto status = textValue(reply, "status");
    if (!status) return refused();
    if (*status != "1") return refused(textValue(reply, "message"));

    auto userData = reply.find("user_data");
    if (userData == reply.end() || !userData->is_array() || userData->empty() || !(*userData)[0].is_object())
        return refused();
    const json& user = (*userData)[0];
    auto userId = textValue(user, "user_id");
    if (!userId || !isBackendUserId(*userId)) return refused();

    LoginDefaults defaults;
    defaults.setUserId(*userId);
    defaults.setUserToken(textValue(user, "userToken").value_or(""));
    NotificationAlert::sharedInstance().notificationExist();
    NVUser record(user);
    // The lambda holds its own copy of record, so it does not depend on how long this function's
    // locals live.
    FirebaseUserHandler::saveIfAbsent(record.id, [record] { return record.firebaseInfo(); });

    auto isNew = reply.find("is_new_account");
    // The text "0" is not a number and gives -1, whereas the number 0 gives 0 and the number 2
    // gives 1.
    if (isNew == reply.end() || !isNew->is_number()) return {true, std::nullopt, -1};
    return {true, std::nullopt, isNew->get<double>() == 0 ? 0 : 1};
}
}  // namespace

void LoginDataManager::login(const std::string& email, const std::string& password, Completion success) const {
    json params = {{"email", email}, {"password", password}};
    APIManager().apiCall(
        ApiHTTPMethod::POST, API::login, params, [success](const json& reply) { success(handleReply(reply)); },
        [success](const std::map<std::string, std::string>&) { success(refused()); });
}

}  // namespace norvanta
