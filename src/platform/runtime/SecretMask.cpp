#include "platform/runtime/SecretMask.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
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

namespace {
// True when the value nests more than `limit` levels; walked with a stack of its own, and
// stops at the first level beyond the limit.
bool nestsDeeperThan(const nlohmann::json& value, int limit) {
    std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [node, level] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (level > limit) return true;
        for (const auto& child : *node)
            if (child.is_structured()) pending.emplace_back(&child, level + 1);
    }
    return false;
}
}  // namespace

std::string maskedJsonText(const nlohmann::json& value, int indent) {
    if (nestsDeeperThan(value, kMaxPrintedDepth))
        return "(nested deeper than " + std::to_string(kMaxPrintedDepth) + " levels: too deep to show)";
    return maskSecrets(value).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {
// The text scanners below look at each character a bounded number of times and never recurse:
// a body may be as long as the reply cap allows, one run of it as long as the body.
constexpr std::size_t kNone = std::string_view::npos;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The length of the line end ("\n" or "\r\n") at `at`; 0 when there is none.
std::size_t lineEndAt(std::string_view text, std::size_t at) {
    if (at < text.size() && text[at] == '\n') return 1;
    if (at + 1 < text.size() && text[at] == '\r' && text[at + 1] == '\n') return 2;
    return 0;
}

bool isKeyText(std::string_view text) { return text.size() <= 13 && isSecretKey(text); }

// Multipart: Content-Disposition: form-data; name="password", further header lines, a blank
// line, then the value's line.
std::string maskMultipartValues(std::string_view text) {
    constexpr std::string_view kName = "name=\"";
    std::string out;
    std::size_t copied = 0;
    std::size_t failedAt = 0;  // a part starting before here has no blank line: it cannot match
    for (std::size_t at = 0; at + kName.size() <= text.size(); ++at) {
        bool named = true;
        for (std::size_t k = 0; k < kName.size() && named; ++k)
            named = std::tolower(static_cast<unsigned char>(text[at + k])) == kName[k];
        if (!named) continue;
        const std::size_t keyStart = at + kName.size();
        const std::size_t keyEnd = text.find('"', keyStart);
        if (keyEnd == kNone) break;
        if (keyEnd < failedAt || !isKeyText(text.substr(keyStart, keyEnd - keyStart))) continue;
        std::size_t k = keyEnd + 1;
        std::size_t n = lineEndAt(text, k);
        if (n == 0) continue;
        k += n;
        bool blank = false;
        while (!blank) {
            if ((n = lineEndAt(text, k))) {
                k += n;
                blank = true;
                break;
            }
            const std::size_t stop = text.find_first_of("\r\n", k);
            if (stop == kNone || stop == k || (n = lineEndAt(text, stop)) == 0) break;
            k = stop + n;
        }
        if (!blank) {
            failedAt = k;
            continue;
        }
        const std::size_t valueEnd = std::min(text.find_first_of("\r\n", k), text.size());
        out.append(text.substr(copied, k - copied)).append(kSecretMask);
        copied = valueEnd;
        at = valueEnd - 1;
    }
    return out.append(text.substr(copied));
}

// Form or query: password=value, the key at the start or after & ? ; or a space.
std::string maskFormValues(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (at > 0 && !isSpace(text[at - 1]) && text[at - 1] != '&' && text[at - 1] != '?' && text[at - 1] != ';')
            continue;
        std::size_t k = at;
        while (k < text.size() && (std::isalpha(static_cast<unsigned char>(text[k])) || text[k] == '_')) ++k;
        if (k == text.size() || text[k] != '=' || !isKeyText(text.substr(at, k - at))) continue;
        std::size_t valueEnd = k + 1;
        while (valueEnd < text.size() && text[valueEnd] != '&' && !isSpace(text[valueEnd])) ++valueEnd;
        out.append(text.substr(copied, k + 1 - copied)).append(kSecretMask);
        copied = valueEnd;
        at = valueEnd;  // what ended the value (& or a space) starts no key, but may precede one
    }
    return out.append(text.substr(copied));
}

// JSON-like fragments that did not parse: "password" : "value".
std::string maskQuotedValues(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    std::size_t at = text.find('"');
    while (at != kNone) {
        const std::size_t keyEnd = text.find('"', at + 1);
        if (keyEnd == kNone) break;
        std::size_t k = keyEnd + 1;
        if (isKeyText(text.substr(at + 1, keyEnd - at - 1))) {
            while (k < text.size() && isSpace(text[k])) ++k;
            bool colon = k < text.size() && text[k] == ':';
            if (colon) ++k;
            while (colon && k < text.size() && isSpace(text[k])) ++k;
            if (colon && k < text.size() && text[k] == '"') {
                const std::size_t open = k;
                for (++k; k < text.size() && text[k] != '"'; ++k)
                    if (text[k] == '\\') ++k;
                // A value never closed: no later one closes either, since each would begin
                // inside this one.
                if (k >= text.size()) break;
                out.append(text.substr(copied, open - copied)).append("\"").append(kSecretMask).append("\"");
                copied = k + 1;
                at = text.find('"', k + 1);
                continue;
            }
        }
        at = keyEnd;  // the key's closing quote may open the next candidate
    }
    return out.append(text.substr(copied));
}
}  // namespace

std::string maskSecretsInText(std::string_view text) {
    auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array())) return maskedJsonText(parsed);
    return maskQuotedValues(maskFormValues(maskMultipartValues(text)));
}

}  // namespace platform::runtime
