#pragma once
// Bundles: a folder of resources. The main bundle is the application's resources folder
// ($NORVANTA_RESOURCES, else the one the build names). Language tables are the
// "<code>.lproj/<table>.strings" files; each is parsed once per process and cached, like the
// platform's own table cache, and a table that does not parse is treated as empty (its keys
// come back unchanged) and reported once in the log, as is a key a table holds twice. Keys a
// table lacks can be recorded for tests (LanguageTableTestHooks.hpp).
#include <filesystem>
#include <optional>
#include <string>

namespace platform::foundation {

class Bundle {
public:
    static const Bundle& main();
    // A bundle for an existing folder; absent when it is not one.
    static std::optional<Bundle> open(const std::filesystem::path& folder);

    const std::filesystem::path& path() const { return path_; }

    // The path of "<name>.<type>" in the bundle, absent when it does not exist. With an empty
    // name: the first entry (by name order) with that type. The main bundle is the
    // application's own and does not change while it runs: each of its answers is looked up
    // once (a language folder is asked for with every text a screen shows).
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type) const;

    // The table's text for the key; when the table lacks it: `value` if not empty, else the key.
    std::string localizedString(const std::string& key, const std::string& value = "",
                                const std::string& table = "Localizable") const;

private:
    explicit Bundle(std::filesystem::path path) : path_(std::move(path)) {}
    std::optional<std::filesystem::path> lookUp(const std::string& name, const std::string& type) const;
    std::filesystem::path path_;
    bool isMain_ = false;
};

}  // namespace platform::foundation
