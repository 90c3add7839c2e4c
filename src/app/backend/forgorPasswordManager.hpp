#pragma once
// Asks the back end to help a user who forgot the password. Answers (true, none, 0) when the
// request was accepted, else (false, the back end's message or "Temporary error occured", 0);
// exactly once, on the URL session's queue. Nothing is stored on the device.
#include <functional>
#include <string>

#include "app/backend/FormValidation.hpp"
#include "app/backend/ResultTuple.hpp"

namespace norvanta {

class forgorPasswordManager {
public:
    using Completion = std::function<void(const ResultTuple& result)>;

    ValidationResult isDataValid(const FormFields& form) const { return validateLoginForm(form); }
    void forgotPassword(const std::string& email, Completion success) const;
};

}  // namespace norvanta
