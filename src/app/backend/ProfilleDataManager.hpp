#pragma once
// The own-profile requests of the profile screen, the start screen and the application
// delegate: load the profile ("get_profile", refreshing the realtime user record only when it
// exists), save an edited profile ("update", multipart) and report presence ("statusUpdate").
//
// Every completion runs exactly once, with (success, message), on the URL session's queue
// (`reloadProfile`'s on the main queue); the one exception is the "Offline" report, which goes
// out fire-and-forget and never completes. `profile()` is read on the main queue, as in
// RegisterProfileDataManager.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/backend/Profile.hpp"
#include "app/backend/ProfileRequests.hpp"

namespace norvanta {

class ProfilleDataManager {
public:
    using Completion = ProfileRequests::Completion;

    ProfilleDataManager();

    // (false, "User does not exist!") when the back end says exactly that, (false, "Request
    // failed!") for any other reply without a user, (true, "") otherwise.
    void fetchProfile(const std::string& userId, Completion completion);
    // The same load, completing on the main queue and, when it succeeds, only after the
    // realtime record has been rewritten from the reply: realtime writes made in the
    // completion land after that rewrite.
    void reloadProfile(const std::string& userId, Completion completion);
    void saveProfile(const nlohmann::json& params, std::shared_ptr<const platform::graphics::Bitmap> picture,
                     Completion completion);
    // "Online": the reply is handled like a fetch. "Offline": sent, never completes.
    void updateOnlineOfflineStatus(const std::string& userId, const std::string& status, Completion completion);

    // Main queue.
    const std::optional<Profile>& profile() const { return state_->profile; }

private:
    std::shared_ptr<ProfileRequests::State> state_;
};

}  // namespace norvanta
