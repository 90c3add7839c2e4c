#pragma once
// Deployment settings: values that belong to a deployment rather than to the code (service
// identifiers, back-end and web-site links). Read, later sources winning, from the bundle's
// "settings.json", a settings file named by $NORVANTA_SETTINGS, environment variables
// NORVANTA_<KEY> (the key in upper case) and overrides given on the command line.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {

class DeploymentSettings {
public:
    static DeploymentSettings& current();

    // The value for a key; `fallback` when no source names it.
    std::string value(const std::string& key, const std::string& fallback = "") const;
    std::optional<std::string> find(const std::string& key) const;
    // A command-line override (or a test's); wins over every other source.
    void set(const std::string& key, const std::string& value);
    // Reads a JSON object of texts; false when the file is missing or malformed (nothing changes).
    bool loadFile(const std::string& path);

private:
    DeploymentSettings();
    mutable std::mutex mutex_;
    std::map<std::string, std::string> fromFiles_;
    std::map<std::string, std::string> overrides_;
};

}  // namespace platform::foundation
