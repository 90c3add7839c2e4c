/*
 * Posts the account-deletion and logout requests and turns each reply into one completion call.
 * Both methods treat a "status" of "1" as the only success and share refusalMessage and
 * transportFailure for the rest. Deletion also calls deleteUserFromFirebase before it completes,
 * so the local sign-out has been asked for by the time the caller hears of success.
 */
#include "app/backend/DeleteDataManager.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/APIManager.hpp"
#include "app/backend/MaskedLog.hpp"
#include "app/backend/ResultTuple.hpp"
#include "app/common/JsonFields.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/Database.hpp"
#include "platform/runtime/ConsoleLog.hpp"

namespace norvanta {

namespace {
using nlohmann::json;

// The shared tail of both replies once "status" is not "1": the one "does not exist" text the
// endpoint answers with is passed on; otherwise "" for a refusal, "Data not found!" when the
// reply had no text status at all.
std::string refusalMessage(const json& reply, bool hadStatus, const char* doesNotExist) {
    // The comparison is exact, and a reply without a message does not match. With status "0" and
    // some other message the result is "", so the caller gets a refusal with no text.
    if (textValue(reply, "message") == doesNotExist) return doesNotExist;
    return hadStatus ? "" : "Data not found!";
}

APIManager::Failure transportFailure(DeleteDataManager::Completion completion) {
    return [completion = std::move(completion)](const std::map<std::string, std::string>& failure) {
        logMasked("profile failure : ", failure);
        completion(false, kTemporaryError);
    };
}
}  // namespace

void DeleteDataManager::deleteUserAccopunt(const std::string& userId, const std::string& reason,
                                           const std::string& message, Completion completion) const {
    // completion is copied into both callbacks, not moved: either may be the one that runs, and
    // the order in which the arguments are evaluated is not fixed.
    APIManager().apiCall(
        ApiHTTPMethod::POST, API::deleteAccount, json{{"user_id", userId}, {"reason", reason}, {"message", message}},
        [userId, message, completion](const json& reply) {
            auto status = textValue(reply, "status");
            if (status == "1") {
                DeleteDataManager().deleteUserFromFirebase(userId);
                completion(true, message);
                return;
            }
            // This text ends with "!" and the logout one does not; the match is exact, so the two
            // literals cannot be merged.
            completion(false, refusalMessage(reply, status.has_value(), "User does not exist!"));
        },
        transportFailure(completion));
}

void DeleteDataManager::logoutUserAccopunt(const std::string& userId, Completion completion) const {
    APIManager().apiCall(
        ApiHTTPMethod::POST, API::logout, json{{"user_id", userId}},
        [completion](const json& reply) {
            auto status = textValue(reply, "status");
            if (status == "1") return completion(true, "");
            completion(false, refusalMessage(reply, status.has_value(), "User does not exist"));
        },
        transportFailure(completion));
}

void DeleteDataManager::deleteUserFromFirebase(const std::string&) const {
    LoginDefaults defaults;
    // The id is read before logOut at the end, and it is tested because it becomes a step of the
    // database path.
    auto me = defaults.userId();
    if (me && isUsableNodeKey(*me)) {
        auto users = platform::database::Database::database().reference(FirebaseNode::users);
        auto activateStatus = users.child(*me).child("activate_status");
        auto deviceToken = users.child(*me).child(FirebaseNode::deviceToken);
        activateStatus.setValue("Deactivate");
        deviceToken.setValue("");
    } else {
        platform::runtime::consoleLog("Deactivate : ", "no signed-in user record to mark");
    }
    defaults.logOut();
}

}  // namespace norvanta
