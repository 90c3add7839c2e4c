/*
 * Finds resource files in a folder and looks up texts in its strings tables. Parsed tables sit in
 * one cache shared by all bundles, and the main bundle also remembers its path lookups. Both
 * caches last for the life of the process and are guarded by their own mutex, so files changed
 * after first use are not noticed.
 */
#include "platform/foundation/Bundle.hpp"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/LanguageTableTestHooks.hpp"
#include "platform/foundation/StringsFile.hpp"
#include "platform/runtime/ConsoleLog.hpp"

#ifndef NORVANTA_RESOURCE_DIR
#define NORVANTA_RESOURCE_DIR "resources"
#endif

namespace platform::foundation {

namespace {
using Table = std::map<std::string, std::string>;

// The lock is held while the file is read and parsed, so concurrent callers do not load a table
// twice. The mutex is not recursive: nothing called from here may come back to this function.
std::shared_ptr<const Table> cachedTable(const std::filesystem::path& file) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<const Table>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(file);
    if (it != cache.end()) return it->second;
    auto table = std::make_shared<Table>();
    if (auto text = readWholeFile(file)) {
        auto parsed = parseStringsFile(*text);
        if (parsed.table) *table = std::move(*parsed.table);
        else runtime::consoleLog("Bundle: unreadable strings table " + file.string() + " -> ", parsed.error);
        for (const auto& key : parsed.duplicates)
            runtime::consoleLog("Bundle: strings table " + file.string() + " holds a key twice, the last text serves -> ",
                                key);
    }
    // A missing or unreadable file is cached as an empty table too, so it is neither read nor
    // reported again.
    cache.emplace(file, table);
    return table;
}
}  // namespace

const Bundle& Bundle::main() {
    static const Bundle bundle = [] {
        const char* env = std::getenv("NORVANTA_RESOURCES");
        // An empty variable counts as unset. The environment is read on the first call only.
        Bundle main(std::filesystem::path(env && *env ? env : NORVANTA_RESOURCE_DIR));
        main.isMain_ = true;
        return main;
    }();
    return bundle;
}

std::optional<Bundle> Bundle::open(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return Bundle(folder);
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    // Other bundles must not reach the cache below, since its key holds only name and type, not
    // the folder.
    if (!isMain_) return lookUp(name, type);
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::optional<std::filesystem::path>> answers;
    std::lock_guard lock(mutex);
    auto [it, added] = answers.try_emplace({name, type});
    // An absent result is stored as well, so a missing resource costs one lookup.
    if (added) it->second = lookUp(name, type);
    return it->second;
}

std::optional<std::filesystem::path> Bundle::lookUp(const std::string& name, const std::string& type) const {
    std::error_code ec;
    if (!name.empty()) {
        if (name.find('/') != std::string::npos || name == ".." ) return std::nullopt;
        auto candidate = path_ / (type.empty() ? name : name + "." + type);
        if (std::filesystem::exists(candidate, ec)) return candidate;
        return std::nullopt;
    }
    // Directory iteration has no fixed order; the sorted set makes the choice repeatable.
    std::set<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
        if (entry.path().extension() == "." + type) found.insert(entry.path());
    }
    if (found.empty()) return std::nullopt;
    return *found.begin();
}

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const {
    const auto file = path_ / (table + ".strings");
    auto strings = cachedTable(file);
    auto it = strings->find(key);
    // A key whose text is empty still counts as found, so the fallback serves only keys the table
    // lacks.
    if (it != strings->end()) return it->second;
    LanguageTableTestHooks::noteMiss(file, key);
    return value.empty() ? key : value;
}

}  // namespace platform::foundation
