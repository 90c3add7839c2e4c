#pragma once
// Test hooks of the language tables, apart from the Bundle's API: the keys a lookup asked a
// table for and did not find, so that a test can tell whether the screens it drove looked up
// only texts their language holds (a missing one shows the English key to a German user).
//
// Recording is off unless a test starts it in its own process, or a process is started with
// NORVANTA_MISSING_KEYS naming a file: each miss is then appended to that file as one line,
// the language folder, a tab and the key (a backslash, line break or tab in the key written as
// \\, \n, \t). Thread-safe.
#include <filesystem>
#include <string>
#include <vector>

namespace platform::foundation {

class LanguageTableTestHooks {
public:
    struct Miss {
        std::filesystem::path folder;  // ".../de.lproj"
        std::string key;
        std::string language() const { return folder.stem().string(); }  // "de"
    };

    // Forgets what was recorded and records from now on, in this process.
    static void startRecording();
    // What was recorded since the start, in order; recording stops.
    static std::vector<Miss> stopRecording();
    // The misses a file written through NORVANTA_MISSING_KEYS holds (none when it is absent).
    static std::vector<Miss> readMissesFile(const std::filesystem::path& file);

private:
    friend class Bundle;
    // The table (".../<code>.lproj/<name>.strings") lacked the key.
    static void noteMiss(const std::filesystem::path& table, const std::string& key);
};

}  // namespace platform::foundation
