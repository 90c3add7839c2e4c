/*
 * The keyed readers share one path: field finds the entry, then the reader tests its kind before
 * calling get, which in nlohmann::json throws on a mismatched type. wholeNumber takes the value
 * itself instead of a key.
 */
#include "app/common/JsonFields.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace norvanta {

namespace {
// The pointer refers into `object`, so it must not outlive the caller's JSON. A key holding JSON
// null gives a non-null pointer; the kind tests in the readers turn that away.
const nlohmann::json* field(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> textValue(const nlohmann::json& object, const char* key) {
    const auto* value = field(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::string textField(const nlohmann::json& object, const char* key) { return textValue(object, key).value_or(""); }

std::optional<double> numberValue(const nlohmann::json& object, const char* key) {
    const auto* value = field(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

bool boolField(const nlohmann::json& object, const char* key, bool fallback) {
    const auto* value = field(object, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::optional<long long> wholeNumber(const nlohmann::json& value) {
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_unsigned()) {
        auto u = value.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(9223372036854775807LL)) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 9.2e18 lies just below 2^63 (about 9.223e18), so the cast stays in range; converting a
        // double beyond it is undefined. 3.0 gives 3, while 3.5 differs from its truncation and is
        // refused.
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9.2e18) return std::nullopt;
        return static_cast<long long>(d);
    }
    return std::nullopt;
}

}  // namespace norvanta
