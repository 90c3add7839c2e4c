/*
 * Finds and sets header fields, percent-encodes text for links, and turns requests and errors into
 * readable text. Both value() methods go through findHeader, which compares names with
 * sameHeaderName just as setValue does, so a field set under one spelling is found under another.
 * Headers are a plain list searched from the front, and the first match wins.
 */
#include "platform/foundation/URLRequest.hpp"

#include <algorithm>
#include <cctype>

#include "platform/runtime/SecretMask.hpp"

namespace platform::foundation {

bool sameHeaderName(const std::string& a, const std::string& b) {
    // The size check must come first: std::equal reads as many characters of b as a has. Taking
    // unsigned char keeps bytes above 127 valid for std::tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

namespace {
std::optional<std::string> findHeader(const HTTPHeaders& headers, const std::string& field) {
    for (const auto& [name, value] : headers)
        if (sameHeaderName(name, field)) return value;
    return std::nullopt;
}
}  // namespace

std::string percentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 127. A space (0x20) becomes
    // "%20"; "/" is encoded too, so a path must be passed segment by segment.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string URLRequest::description() const { return runtime::maskSecretsInText(url); }

void URLRequest::setValue(const std::string& value, const std::string& field) {
    for (auto& [name, existing] : headers) {
        if (sameHeaderName(name, field)) {
            // The field keeps its place in the list and the spelling it was first set with.
            existing = value;
            return;
        }
    }
    headers.emplace_back(field, value);
}

std::optional<std::string> URLRequest::value(const std::string& field) const { return findHeader(headers, field); }

std::optional<std::string> HTTPURLResponse::value(const std::string& field) const { return findHeader(headers, field); }

std::string URLError::description() const {
    const char* text = "An unknown error occurred.";
    switch (code) {
        case Code::cancelled: text = "cancelled"; break;
        case Code::badURL: text = "unsupported URL"; break;
        case Code::timedOut: text = "The request timed out."; break;
        case Code::unsupportedURL: text = "unsupported URL"; break;
        case Code::cannotFindHost: text = "A server with the specified hostname could not be found."; break;
        case Code::cannotConnectToHost: text = "Could not connect to the server."; break;
        case Code::networkConnectionLost: text = "The network connection was lost."; break;
        case Code::badServerResponse: text = "The server returned an invalid response."; break;
        case Code::dataLengthExceedsMaximum: text = "The resource exceeds the maximum size."; break;
        case Code::unknown: break;
    }
    // A time-out with detail "x" reads: URLError -1001 "The request timed out." (x)
    std::string out = "URLError " + std::to_string(static_cast<int>(code)) + " \"" + text + "\"";
    if (!detail.empty()) out += " (" + detail + ")";
    return out;
}

}  // namespace platform::foundation
