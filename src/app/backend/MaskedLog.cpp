/*
 * Writes masked diagnostic lines; the failure overload rebuilds its map as a JSON object and
 * passes it to the JSON overload, so masking happens in one place.
 */
#include "app/backend/MaskedLog.hpp"

#include <nlohmann/json.hpp>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/SecretMask.hpp"

namespace norvanta {

void logMasked(std::string_view label, const nlohmann::json& value, int indent) {
    if (!platform::runtime::consoleLogEnabled()) return;
    platform::runtime::consoleLog(label, platform::runtime::maskedJsonText(value, indent));
}

void logMasked(std::string_view label, const std::map<std::string, std::string>& failure) {
    if (!platform::runtime::consoleLogEnabled()) return;
    nlohmann::json value = nlohmann::json::object();
    for (const auto& [key, text] : failure) value[key] = text;
    // value is a JSON object, so this picks the other overload and does not recurse.
    logMasked(label, value);
}

}  // namespace norvanta
