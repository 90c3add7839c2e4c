#pragma once
// Whether the far-partner prompt is offered: one on/off switch per account, kept only on the
// device in the standard user defaults store under the account's user id (no prefix). No
// entry, or an entry that is not a Boolean, means on. Nothing removes the entry: it outlives
// signing out and applies again when the same account signs in. Main queue only.
#include <string>

namespace platform::foundation {
class UserDefaults;
}

namespace norvanta {

class DistanceWarning {
public:
    DistanceWarning();

    platform::foundation::UserDefaults& distanceDefault() const { return *distanceDefault_; }

    bool getIsValid(const std::string& key) const;
    void setvalidValue(bool value, const std::string& key);

private:
    platform::foundation::UserDefaults* distanceDefault_;  // the process-wide store, not owned
};

}  // namespace norvanta
