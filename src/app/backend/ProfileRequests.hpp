#pragma once
// What the two profile data managers share: the profile fetch (also the reply to an "Online"
// status report) and the profile upload. Internal to the back-end client.
//
// `profile` is handed over on the main queue: a reply builds the Profile on the URL session's
// queue, posts its replacement to main, then calls the completion there on the session's
// queue; so whatever the completion posts to main sees the new profile.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/backend/Profile.hpp"

namespace platform::graphics {
struct Bitmap;
}

namespace norvanta {

class ProfileRequests {
public:
    using Completion = std::function<void(bool success, const std::string& message)>;

    // The managers' state; read and written on the main queue only.
    struct State {
        std::optional<Profile> profile;
    };

    enum class RecordRule { createWhenAbsent, refreshWhenPresent };

    struct FetchRules {
        RecordRule record;
        // Passes the reply's exact "User does not exist!" on instead of "Request failed!".
        bool passesUserDoesNotExist = false;
        // Completes on the main queue, a successful reply only once the realtime record has been
        // written (or left alone): writes the caller makes next land after it.
        bool completesAfterRecord = false;
    };

    // Posts `params` to `endpoint` and handles the reply as a profile fetch.
    static void fetch(const std::shared_ptr<State>& state, const char* endpoint, const nlohmann::json& params,
                      FetchRules rules, Completion completion);
    // The reply handling of a fetch, for a reply already in hand.
    static void handleFetchReply(const std::shared_ptr<State>& state, const nlohmann::json& reply, FetchRules rules,
                                 const Completion& completion);
    // Down-scales the picture (off the caller's queue) and posts the multipart form.
    static void upload(const char* endpoint, const nlohmann::json& params,
                       std::shared_ptr<const platform::graphics::Bitmap> picture, Completion completion);
};

}  // namespace norvanta
