#pragma once
// Reading fields of a dictionary that came from outside (a reply, a database record) with a
// type test: a value of another type, a missing key or a container that is not a dictionary
// gives the default, never an exception.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace norvanta {

// The text under `key`, or absent when the value is not a text.
std::optional<std::string> textValue(const nlohmann::json& object, const char* key);
// The text under `key`, or "" when the value is not a text.
std::string textField(const nlohmann::json& object, const char* key);
// The number under `key` (any numeric kind, read as a double), or absent.
std::optional<double> numberValue(const nlohmann::json& object, const char* key);
// The Boolean under `key`, or `fallback`.
bool boolField(const nlohmann::json& object, const char* key, bool fallback = false);
// A value that is a whole number (integer kinds, or a double without fraction that fits),
// as a 64-bit integer; absent for texts, fractions and everything else.
std::optional<long long> wholeNumber(const nlohmann::json& value);

}  // namespace norvanta
