/*
 * Walks a form once, entry by entry, and stops at the first one that breaks a rule. The three
 * public validators differ only in the Rules they hand to validate, and refuse turns an English
 * key into the localised message.
 */
#include "app/backend/FormValidation.hpp"

#include "app/common/Localisation.hpp"
#include "app/common/TextFunctions.hpp"

namespace norvanta {

namespace {

struct Rules {
    bool email = false;
    bool passwordMatch = false;
    const char* notTestedForEmpty = nullptr;
};

// Returns the first entry with that key, or nullptr; the pointer is into form and lasts only as
// long as it does.
const std::string* entry(const FormFields& form, const std::string& key) {
    for (const auto& [k, v] : form)
        if (k == key) return &v;
    return nullptr;
}

ValidationResult refuse(const std::string& key) { return {false, languageSelectedStringForKey(key)}; }

ValidationResult validate(const FormFields& form, const Rules& rules) {
    for (const auto& [key, text] : form) {
        bool testedForEmpty = !rules.notTestedForEmpty || key != rules.notTestedForEmpty;
        if (testedForEmpty && isEmpty(text)) return refuse(key + " is empty");
        if (rules.email && key == "Email" && !isValidEmail(text)) return refuse("Email is not valid");
        if (rules.passwordMatch && key == "Confirm Password") {
            // The password is looked up in the whole form, so it may stand before or after its
            // confirmation.
            const auto* password = entry(form, "Password");
            if (!password || *password != text) return refuse("Password does not match");
        }
    }
    return {true, ""};
}

}  // namespace

ValidationResult validateLoginForm(const FormFields& form) { return validate(form, {true, false, nullptr}); }

ValidationResult validateRegistrationForm(const FormFields& form) { return validate(form, {true, true, nullptr}); }

ValidationResult validateProfileForm(const FormFields& form) { return validate(form, {false, false, "NumberOfDogs"}); }

}  // namespace norvanta
