#include "platform/runtime/SecretMask.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <vector>

namespace platform::runtime {

bool isSecretKey(std::string_view key) {
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::array<std::string_view, 13> kSecret = {
        "password", "usertoken", "user_token", "token", "access_token", "accesstoken",
        "idtoken", "id_token", "refreshtoken", "refresh_token", "authtoken", "auth_token", "auth"};
    return std::find(kSecret.begin(), kSecret.end(), lower) != kSecret.end();
}

// Built with a stack of its own rather than by recursion: a reply may nest as deep as its
// sender likes, and the thread's stack must not be what limits it.
nlohmann::json maskSecrets(const nlohmann::json& value) {
    if (!value.is_structured()) return value;
    struct Frame {
        const nlohmann::json* from;
        nlohmann::json* to;
        nlohmann::json::const_iterator next;
    };
    auto emptyLike = [](const nlohmann::json& v) {
        return v.is_object() ? nlohmann::json::object() : nlohmann::json::array();
    };
    nlohmann::json out = emptyLike(value);
    if (out.is_array()) out.get_ref<nlohmann::json::array_t&>().resize(value.size());
    std::vector<Frame> stack{{&value, &out, value.begin()}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.from->end()) {
            stack.pop_back();
            continue;
        }
        auto it = frame.next++;
        nlohmann::json* slot;
        if (frame.from->is_object()) {
            if (isSecretKey(it.key()) && !it.value().is_null()) {
                (*frame.to)[it.key()] = std::string(kSecretMask);
                continue;
            }
            slot = &(*frame.to)[it.key()];
        } else {
            // Arrays are sized up front, so the slots of earlier elements never move.
            slot = &(*frame.to)[static_cast<std::size_t>(it - frame.from->begin())];
        }
        const nlohmann::json& child = it.value();
        if (!child.is_structured()) {
            *slot = child;
            continue;
        }
        *slot = emptyLike(child);
        if (slot->is_array()) slot->get_ref<nlohmann::json::array_t&>().resize(child.size());
        stack.push_back({&child, slot, child.begin()});  // `frame` is not used after this
    }
    return out;
}

std::string maskSecretsInText(std::string_view text) {
    auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array()))
        return maskSecrets(parsed).dump();

    std::string out(text);
    static const std::string keys =
        "(password|userToken|user_token|token|access_token|accessToken|idToken|id_token|refreshToken|"
        "refresh_token|authToken|auth_token|auth)";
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
