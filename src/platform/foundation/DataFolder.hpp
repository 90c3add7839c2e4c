#pragma once
// Where the process keeps its files: user defaults, keychain, caches, the realtime-database
// file. Set once at start-up (the executable's --data option, a test's fresh folder); the
// stores made after that use it.
#include <filesystem>
#include <optional>
#include <string>

namespace platform::foundation {

class DataFolder {
public:
    // $NORVANTA_DATA, else ./norvanta-data, until set.
    static std::filesystem::path path();
    // Creates the folder if needed; false (and nothing changed) when it cannot be created.
    static bool set(const std::filesystem::path& folder);
};

// Writes a whole file so that readers see the old or the new content, never a mix:
// a temporary file in the same folder, flushed, then renamed over the target. `mode` sets the
// permission bits the file is created with (0600 for secrets). False when anything fails,
// with the target untouched.
bool writeFileAtomically(const std::filesystem::path& target, const std::string& content, unsigned mode = 0644);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace platform::foundation
