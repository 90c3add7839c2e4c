#pragma once
// The one place that decides what counts as a secret in logged data: the value of a
// "password" key, of every user token, of the sign-in providers' tokens and of a service's
// secret ("auth"), at any depth.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform::runtime {

inline constexpr std::string_view kSecretMask = "********";

// True for keys whose values are never logged.
bool isSecretKey(std::string_view key);
// A copy with every secret value replaced by the mask, at any depth (arrays included).
nlohmann::json maskSecrets(const nlohmann::json& value);
// Printing a value is recursive, one call per level, and a sender may nest a reply as deep as
// it likes: a value nested deeper than this is not printed (see maskedJsonText).
inline constexpr int kMaxPrintedDepth = 512;
// The value as one JSON text with its secrets masked and bytes that are not UTF-8 replaced;
// for a value nested deeper than kMaxPrintedDepth, a note that it is too deep to show.
std::string maskedJsonText(const nlohmann::json& value, int indent = -1);
// The same for a text that may be JSON, or a form/multipart body: JSON is parsed, masked and
// printed again; otherwise "key=value" pairs and multipart parts named after a secret key
// have their values masked.
std::string maskSecretsInText(std::string_view text);

}  // namespace platform::runtime
