/*
 * Posts the email to the back end and turns either outcome, a reply or a failed request, into one
 * ResultTuple for the caller.
 */
#include "app/backend/forgorPasswordManager.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/APIManager.hpp"
#include "app/backend/MaskedLog.hpp"
#include "app/common/JsonFields.hpp"

namespace norvanta {

void forgorPasswordManager::forgotPassword(const std::string& email, Completion success) const {
    using nlohmann::json;
    APIManager().apiCall(
        ApiHTTPMethod::POST, API::forgotPassword, json{{"email", email}},
        [success](const json& reply) {
            logMasked("forgptPassword Results : ", reply);
            auto status = textValue(reply, "status");
            if (!status) return success({false, kTemporaryError, 0});
            // The status is compared as text, and "1" alone means accepted: a status of "0"
            // without a message ends as (false, kTemporaryError, 0).
            if (*status == "1") return success({true, std::nullopt, 0});
            success({false, textValue(reply, "message").value_or(kTemporaryError), 0});
        },
        [success](const std::map<std::string, std::string>&) { success({false, kTemporaryError, 0}); });
}

}  // namespace norvanta
