#pragma once
// Sign-up by e-mail, Facebook or Google: posts a RegisterRequest body to "register" and
// answers (success, message, number) exactly once, on the URL session's queue:
//   (true, message, 0)  accepted, a known account ("is_new_account" is the text "false")
//   (true, message, 1)  accepted, a new account (any other text)
//   (true, message, -1) accepted without an account state: nothing stored
//   (false, message, 0) refused, or no usable reply
// The first two store the user's id and token and make sure the notification settings exist.
// An accepted reply whose "user_id" is not a back-end id stores nothing and is a failure.
#include <functional>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "app/backend/FormValidation.hpp"
#include "app/backend/ResultTuple.hpp"

namespace platform::graphics {
struct Bitmap;
}

namespace norvanta {

class RegisterationDataManager {
public:
    using Completion = std::function<void(const ResultTuple& result)>;

    ValidationResult isDataValid(const FormFields& form) const { return validateRegistrationForm(form); }
    // The picture is accepted and not sent: the body carries the only picture link.
    void register_(const nlohmann::json& body, std::shared_ptr<const platform::graphics::Bitmap> picture,
                   Completion success) const;
};

}  // namespace norvanta
