#include "app/common/DistanceWarning.hpp"

#include "platform/foundation/UserDefaults.hpp"

namespace norvanta {

using platform::foundation::UserDefaults;

DistanceWarning::DistanceWarning() : distanceDefault_(&UserDefaults::standard()) {}

bool DistanceWarning::getIsValid(const std::string& key) const {
    auto stored = distanceDefault_->object(key);
    if (!stored) return true;
    if (const auto* flag = std::get_if<bool>(&*stored)) return *flag;
    // A number stored as 0 or 1 reads as the Boolean it stands for, as the platform's
    // number-to-Boolean bridge does; any other kind of entry counts as no choice.
    if (const auto* number = std::get_if<std::int64_t>(&*stored); number && (*number == 0 || *number == 1)) {
        return *number == 1;
    }
    return true;
}

void DistanceWarning::setvalidValue(bool value, const std::string& key) { distanceDefault_->set(key, value); }

}  // namespace norvanta
