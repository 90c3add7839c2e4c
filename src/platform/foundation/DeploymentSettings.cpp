#include "platform/foundation/DeploymentSettings.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/DataFolder.hpp"

namespace platform::foundation {

DeploymentSettings& DeploymentSettings::current() {
    static DeploymentSettings settings;
    return settings;
}

DeploymentSettings::DeploymentSettings() {
    if (auto file = Bundle::main().pathForResource("settings", "json")) loadFile(file->string());
    if (const char* extra = std::getenv("NORVANTA_SETTINGS"); extra && *extra) loadFile(extra);
}

bool DeploymentSettings::loadFile(const std::string& path) {
    auto text = readWholeFile(path);
    if (!text) return false;
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (!parsed.is_object()) return false;
    std::lock_guard lock(mutex_);
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        if (it.value().is_string()) fromFiles_[it.key()] = it.value().get<std::string>();
    return true;
}

std::optional<std::string> DeploymentSettings::find(const std::string& key) const {
    {
        std::lock_guard lock(mutex_);
        if (auto it = overrides_.find(key); it != overrides_.end()) return it->second;
    }
    std::string env = "NORVANTA_" + key;
    std::transform(env.begin(), env.end(), env.begin(), [](unsigned char c) { return std::toupper(c); });
    if (const char* v = std::getenv(env.c_str())) return std::string(v);
    std::lock_guard lock(mutex_);
    if (auto it = fromFiles_.find(key); it != fromFiles_.end()) return it->second;
    return std::nullopt;
}

std::string DeploymentSettings::value(const std::string& key, const std::string& fallback) const {
    return find(key).value_or(fallback);
}

void DeploymentSettings::set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    overrides_[key] = value;
}

}  // namespace platform::foundation
