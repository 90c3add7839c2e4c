#pragma once
// What travels through a URL session: the request, the HTTP reply's head, and the transport
// error that stands in for a reply that never came.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::foundation {

using Bytes = std::vector<std::uint8_t>;

// Header fields keep the order they were set in; names compare without regard to case.
using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

struct URLRequest {
    URLRequest() = default;
    explicit URLRequest(std::string link) : url(std::move(link)) {}

    std::string url;
    std::string httpMethod = "GET";
    HTTPHeaders headers;
    std::optional<Bytes> httpBody;
    // Seconds; 0 means the session's `timeoutIntervalForRequest`.
    double timeoutInterval = 0;

    // Sets a header field, replacing an earlier value of the same name.
    void setValue(const std::string& value, const std::string& field);
    std::optional<std::string> value(const std::string& field) const;
    // The request's link, as the platform describes a request, with secret parameters masked.
    std::string description() const;
};

struct HTTPURLResponse {
    std::string url;  // after redirects
    int statusCode = 0;
    HTTPHeaders headers;
    std::optional<std::string> value(const std::string& field) const;
};

struct URLError {
    // The platform's error codes, so log lines read as they would on a device.
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        badServerResponse = -1011,
        dataLengthExceedsMaximum = -1103,
    };
    Code code = Code::unknown;
    std::string detail;  // what the transport said, for the log
    std::string description() const;
};

bool sameHeaderName(const std::string& a, const std::string& b);

// `text` for a link's path or query: every byte but ASCII letters, digits and - _ . ~ as %XX.
std::string percentEncoded(std::string_view text);

}  // namespace platform::foundation
