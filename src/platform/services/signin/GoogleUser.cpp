/*
 * Builds the picture link for a requested size.
 */
#include "platform/services/signin/GoogleUser.hpp"

namespace platform::services {

std::optional<std::string> GoogleUser::imageURL(unsigned dimension) const {
    if (!hasImage || imageLink.empty()) return std::nullopt;
    // A link that already has a query is extended: "p?a=1" at 50 becomes "p?a=1&sz=50".
    const char separator = imageLink.find('?') == std::string::npos ? '?' : '&';
    return imageLink + separator + "sz=" + std::to_string(dimension);
}

}  // namespace platform::services
