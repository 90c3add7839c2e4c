#include "platform/foundation/Keychain.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/StoreTestHooks.hpp"
#include "platform/foundation/Utf8Text.hpp"

namespace platform::foundation {

namespace {
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long seconds = 0;
    long nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

nlohmann::json readEntries(const std::filesystem::path& file) {
    auto text = readWholeFile(file);
    if (!text) return nlohmann::json::object();
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}
}  // namespace

struct Keychain::Cache {
    FileStamp stamp;
    nlohmann::json entries = nlohmann::json::object();
};

Keychain& Keychain::standard() {
    static Keychain keychain(DataFolder::path() / "keychain.json");
    return keychain;
}

Keychain::Keychain(std::filesystem::path file) : file_(std::move(file)) {}

void StoreTestHooks::rebindKeychain(Keychain& keychain) {
    std::lock_guard lock(keychain.mutex_);
    keychain.file_ = DataFolder::path() / "keychain.json";
    keychain.cache_.reset();
}

Keychain::~Keychain() = default;

const Keychain::Cache& Keychain::entriesLocked() const {
    FileStamp stamp = stampOf(file_);
    if (!cache_ || !(cache_->stamp == stamp)) {
        auto fresh = std::make_unique<Cache>();
        fresh->stamp = stamp;
        if (stamp.exists) fresh->entries = readEntries(file_);
        cache_ = std::move(fresh);
    }
    return *cache_;
}

bool Keychain::writeLocked(const Cache& entries) {
    if (!writeFileAtomically(file_, entries.entries.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 0600)) return false;
    auto fresh = std::make_unique<Cache>(entries);
    fresh->stamp = stampOf(file_);
    cache_ = std::move(fresh);
    return true;
}

bool Keychain::set(const std::string& rawName, const std::string& rawSecret) {
    // The file holds JSON text: what is not UTF-8 is kept as U+FFFD, the same in memory as on disk.
    const std::string name = repairedUtf8(rawName);
    const std::string secret = repairedUtf8(rawSecret);
    std::lock_guard lock(mutex_);
    // Storing again what the file already holds (a sign-in storing the same token each time)
    // costs a look at the file's stamp, not a read or a write. The look is needed: a file
    // replaced or removed behind the cache's back must not count as holding the secret.
    const Cache& current = entriesLocked();
    if (auto it = current.entries.find(name); it != current.entries.end() && it->is_string() && *it == secret)
        return true;
    Cache next = current;
    next.entries[name] = secret;
    return writeLocked(next);
}

std::optional<std::string> Keychain::get(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto& entries = entriesLocked().entries;
    auto it = entries.find(name);
    if (it == entries.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool Keychain::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    const Cache& current = entriesLocked();
    if (!current.entries.contains(name)) return true;
    Cache next = current;
    next.entries.erase(name);
    return writeLocked(next);
}

}  // namespace platform::foundation
