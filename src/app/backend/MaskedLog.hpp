#pragma once
// The back-end client's diagnostic lines for request bodies and replies: label + the value as
// JSON with every secret (password, tokens) masked; a value nested too deep to print is named
// as such instead. Nothing is built when no line would be written.
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace norvanta {

void logMasked(std::string_view label, const nlohmann::json& value, int indent = -1);
// A failure dictionary, {"message": ...}.
void logMasked(std::string_view label, const std::map<std::string, std::string>& failure);

}  // namespace norvanta
