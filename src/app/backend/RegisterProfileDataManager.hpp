#pragma once
// The profile-registration screen's requests: load the new account's profile ("get_profile",
// creating the realtime user record when there is none yet) and save the completed profile
// ("userprofile", a multipart form with the down-scaled picture as PNG).
//
// Every completion runs exactly once, on the URL session's queue (a failed picture on the
// picture queue), with (success, message). `profile()` is read on the main queue: a fetch
// replaces it there before anything the completion posts to main runs.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/backend/FormValidation.hpp"
#include "app/backend/Profile.hpp"
#include "app/backend/ProfileRequests.hpp"

namespace norvanta {

class RegisterProfileDataManager {
public:
    using Completion = ProfileRequests::Completion;

    RegisterProfileDataManager();

    // (false, "Request failed!") when the reply holds no user; (true, "") otherwise.
    void fetchUserProfile(const std::string& userId, Completion completion);
    // (true, "Saved successfully!") or (false, "Upload failed"); a picture that cannot be
    // prepared fails the save rather than going missing.
    void setUserProfile(const nlohmann::json& params, std::shared_ptr<const platform::graphics::Bitmap> picture,
                        Completion completion);
    ValidationResult isUserDataValid(const FormFields& form) const { return validateProfileForm(form); }

    // Main queue.
    const std::optional<Profile>& profile() const { return state_->profile; }

private:
    std::shared_ptr<ProfileRequests::State> state_;
};

}  // namespace norvanta
