#pragma once
// Validation of the sign-in and registration forms before anything is sent. A form maps each
// field's English display name ("Email", "Password", "Confirm Password", "Username",
// "Gender", "NumberOfDogs", "Address") to its text exactly as typed; the entries are walked in
// the order the screen lists them, and the first failing entry gives the one message, already
// localised. Pure functions; no text of the form is logged or stored.
#include <string>
#include <utility>
#include <vector>

namespace norvanta {

using FormFields = std::vector<std::pair<std::string, std::string>>;

struct ValidationResult {
    bool isValid = true;
    std::string message;  // "" when valid
};

// Every entry must not be blank ("<key> is empty"); "Email" must be an address ("Email is not
// valid"). The walk of the login and forgotten-password validators.
ValidationResult validateLoginForm(const FormFields& form);
// As validateLoginForm, and "Confirm Password" must equal the "Password" entry exactly
// ("Password does not match"; a form without "Password" does not match).
ValidationResult validateRegistrationForm(const FormFields& form);
// Every entry but "NumberOfDogs" must not be blank; no address test.
ValidationResult validateProfileForm(const FormFields& form);

}  // namespace norvanta
