#pragma once
// Text from outside (the keyboard, replies, stored files) is not always UTF-8. The serialisers
// and the screen expect it to be, so outside text is repaired where it enters: every ill-formed
// sequence becomes U+FFFD, the way the platform's own string decoding does it.
#include <string>
#include <string_view>

namespace platform::foundation {

bool isValidUtf8(std::string_view text);
// The text with each ill-formed sequence replaced by U+FFFD (valid text comes back unchanged).
std::string repairedUtf8(std::string_view text);

}  // namespace platform::foundation
