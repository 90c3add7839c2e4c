#pragma once
// E-mail login for the login screen. On an accepted login it makes the user the signed-in user
// (id in the user defaults, token in the keychain), makes sure the notification settings
// exist, creates the realtime user record when there is none, and answers whether the account
// is new: 0 for a known account (the reply's number 0), 1 for any other number, -1 when the
// reply gives none. A refused login answers with the back end's message, which the login
// screen shows and reads for its lock-out ("try 3 times", "Email does not exist.").
//
// The answer comes exactly once, on the URL session's queue (never on main), also when the
// request fails. An accepted reply without a usable user (no "user_data" object, or a
// "user_id" that is not a back-end id) stores nothing and answers as a failure.
#include <functional>
#include <string>

#include "app/backend/FormValidation.hpp"
#include "app/backend/ResultTuple.hpp"

namespace norvanta {

class LoginDataManager {
public:
    using Completion = std::function<void(const ResultTuple& result)>;

    ValidationResult isDataValid(const FormFields& form) const { return validateLoginForm(form); }
    void login(const std::string& email, const std::string& password, Completion success) const;
};

}  // namespace norvanta
