/*
 * Records the keys a language table lacked, in memory between startRecording() and stopRecording()
 * and, when the environment names a file, in that file as well. noteMiss() feeds both;
 * readMissesFile() reads back the lines it appended. One recorder serves the whole process, and
 * its mutex guards the list and keeps threads from mixing their lines.
 */
#include "platform/foundation/LanguageTableTestHooks.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

namespace platform::foundation {

namespace {
struct MissRecorder {
    std::mutex mutex;
    // Changed under the mutex, but atomic so that noteMiss() can look at it without locking.
    std::atomic<bool> recording{false};
    std::vector<LanguageTableTestHooks::Miss> misses;
    // Read once: the environment of a process does not change under it.
    const std::optional<std::filesystem::path> file = []() -> std::optional<std::filesystem::path> {
        const char* named = std::getenv("NORVANTA_MISSING_KEYS");
        if (!named || !*named) return std::nullopt;
        return std::filesystem::path(named);
    }();
};

MissRecorder& missRecorder() {
    static MissRecorder instance;
    return instance;
}

std::string escapedKey(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

// Undoes escapedKey() from left to right, so an escaped backslash followed by n gives those two
// characters, not a line break. A lone backslash at the end stays.
std::string unescapedKey(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char e = text[++i];
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
    return out;
}
}  // namespace

void LanguageTableTestHooks::startRecording() {
    auto& r = missRecorder();
    std::lock_guard lock(r.mutex);
    r.misses.clear();
    r.recording = true;
}

std::vector<LanguageTableTestHooks::Miss> LanguageTableTestHooks::stopRecording() {
    auto& r = missRecorder();
    std::lock_guard lock(r.mutex);
    r.recording = false;
    std::vector<Miss> taken;
    taken.swap(r.misses);
    return taken;
}

std::vector<LanguageTableTestHooks::Miss> LanguageTableTestHooks::readMissesFile(const std::filesystem::path& file) {
    std::vector<Miss> misses;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The first tab is the separator: tabs within the key were escaped.
        auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        misses.push_back({std::filesystem::path(line.substr(0, tab)), unescapedKey(line.substr(tab + 1))});
    }
    return misses;
}

void LanguageTableTestHooks::noteMiss(const std::filesystem::path& table, const std::string& key) {
    auto& r = missRecorder();
    // With nothing to record, a miss costs no lock; `recording` is read again below because it may
    // have changed before the lock was taken.
    if (!r.file && !r.recording) return;
    Miss miss{table.parent_path(), key};
    std::lock_guard lock(r.mutex);
    if (r.file) std::ofstream(*r.file, std::ios::app) << miss.folder.string() << '\t' << escapedKey(miss.key) << '\n';
    if (r.recording) r.misses.push_back(std::move(miss));
}

}  // namespace platform::foundation
