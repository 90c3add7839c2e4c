#pragma once
// The answer the sign-in data managers hand their screens: (success, message, number), and the
// data managers' own fallback text.
#include <optional>
#include <string>

namespace norvanta {

struct ResultTuple {
    bool success = false;
    std::optional<std::string> message;
    std::optional<int> number;
    bool operator==(const ResultTuple&) const = default;
};

// The data managers' failure text, without the "!" of the REST client's own.
inline constexpr const char* kTemporaryError = "Temporary error occured";

}  // namespace norvanta
