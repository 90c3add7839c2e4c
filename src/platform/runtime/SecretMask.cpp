#include "platform/runtime/SecretMask.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>

namespace platform::runtime {

bool isSecretKey(std::string_view key) {
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::array<std::string_view, 12> kSecret = {
        "password", "usertoken", "user_token", "token", "access_token", "accesstoken",
        "idtoken", "id_token", "refreshtoken", "refresh_token", "authtoken", "auth_token"};
    return std::find(kSecret.begin(), kSecret.end(), lower) != kSecret.end();
}

nlohmann::json maskSecrets(const nlohmann::json& value) {
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isSecretKey(it.key()) && !it.value().is_null())
                out[it.key()] = std::string(kSecretMask);
            else
                out[it.key()] = maskSecrets(it.value());
        }
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value) out.push_back(maskSecrets(element));
        return out;
    }
    return value;
}

std::string maskSecretsInText(std::string_view text) {
    auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array()))
        return maskSecrets(parsed).dump();

    std::string out(text);
    static const std::string keys =
        "(password|userToken|user_token|token|access_token|accessToken|idToken|id_token|refreshToken|"
        "refresh_token|authToken|auth_token)";
    // Multipart: Content-Disposition: form-data; name="password" <blank line> value
    static const std::regex multipart("(name=\"" + keys + "\"\\r?\\n(?:[^\\r\\n]+\\r?\\n)*\\r?\\n)[^\\r\\n]*",
                                      std::regex::icase);
    out = std::regex_replace(out, multipart, "$1" + std::string(kSecretMask));
    // Form or query: password=value
    static const std::regex form("(^|[&?;\\s])" + keys + "=([^&\\s]*)", std::regex::icase);
    out = std::regex_replace(out, form, "$1$2=" + std::string(kSecretMask));
    // JSON-like fragments that did not parse: "password" : "value"
    static const std::regex quoted("(\"" + keys + "\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\"", std::regex::icase);
    out = std::regex_replace(out, quoted, "$1\"" + std::string(kSecretMask) + "\"");
    return out;
}

}  // namespace platform::runtime
