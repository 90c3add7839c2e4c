#pragma once
// Deployment settings: values that belong to a deployment rather than to the code (service
// identifiers, back-end and web-site links). Read, later sources winning, from the bundle's
// "settings.json", a settings file named by $NORVANTA_SETTINGS, environment variables
// NORVANTA_<KEY> (the key in upper case) and overrides given on the command line.
//
// The keys are a fixed set, each taking one kind of value (a link, a number, a text). A
// misspelt key or a value its key cannot use would otherwise be ignored in silence, or fall
// back to a default deep inside a request; so every source is checked with `refusal` before
// the application starts: the files and the environment by `problems()`, the command line by
// its parser. `set` itself takes anything (tests set what they need).
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
    // What is wrong in it (a key no setting has, a value that is no text or that its key cannot
    // use, the file itself) is kept for problems().
    bool loadFile(const std::string& path);

    // Why `value` cannot be used for `key`, naming the key and what it takes; nothing when it
    // can. An unknown key is refused with the list of keys.
    static std::optional<std::string> refusal(const std::string& key, const std::string& value);
    // The keys there are.
    static std::vector<std::string> keys();
    // What is wrong with the settings files read and with the NORVANTA_<KEY> variables of the
    // environment now, one message each, every message naming its source. Variables named
    // NORVANTA_ that name no key are left alone: other programs and scripts use that prefix.
    std::vector<std::string> problems() const;

private:
    DeploymentSettings();
    mutable std::mutex mutex_;
    std::map<std::string, std::string> fromFiles_;
    std::map<std::string, std::string> overrides_;
    std::vector<std::string> fileProblems_;
};

}  // namespace platform::foundation
