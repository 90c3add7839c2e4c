#pragma once
// The two requests that end a user's presence: "deactivate" (account deletion with a reason
// and a message) and "logout". Both complete exactly once, on the URL session's queue, with
// (success, message). A confirmed deactivation first marks the realtime user record
// ("activate_status" "Deactivate", an empty "device_token") and signs the user out locally;
// a logout changes nothing here (the settings screen cleans up).
#include <functional>
#include <string>

namespace norvanta {

class DeleteDataManager {
public:
    using Completion = std::function<void(bool success, const std::string& message)>;

    // Success completes with the caller's `message`, not the reply's.
    void deleteUserAccopunt(const std::string& userId, const std::string& reason, const std::string& message,
                            Completion completion) const;
    void logoutUserAccopunt(const std::string& userId, Completion completion) const;
    // Marks the signed-in user's record deactivated and clears its push id, then signs out
    // locally. With no usable stored id only the sign-out happens. `userId` is not used.
    void deleteUserFromFirebase(const std::string& userId) const;
};

}  // namespace norvanta
