/*
 * Converts the two filter cases to their exact lower-case texts and back; other texts, "Male"
 * included, give no case.
 */
#include "app/backend/UserFilter.hpp"

namespace norvanta {

std::string_view rawValue(UserFilter filter) { return filter == UserFilter::female ? "female" : "male"; }

std::optional<UserFilter> UserFilterFromRawValue(std::string_view raw) {
    if (raw == "female") return UserFilter::female;
    if (raw == "male") return UserFilter::male;
    return std::nullopt;
}

}  // namespace norvanta
