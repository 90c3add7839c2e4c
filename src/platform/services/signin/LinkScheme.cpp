/*
 * Takes the text before a link's first colon as its scheme, provided its characters are allowed
 * there.
 */
#include "platform/services/signin/LinkScheme.hpp"

#include <cctype>

namespace platform::services {

std::string linkScheme(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    // A letter must come first: "a1:x" gives "a1", "1a:x" an empty string.
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
    for (unsigned char c : scheme)
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace platform::services
