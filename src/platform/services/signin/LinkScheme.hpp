#pragma once
#include <string>

namespace platform::services {

// The scheme of a link in lower case ("https" of "https://x"); empty when it has none.
std::string linkScheme(const std::string& url);

}  // namespace platform::services
