#pragma once
// The secure credential store: secrets by name, in a file of the data folder that only the
// owner may read or write (mode 0600), never in the user defaults file. Safe from any queue.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {

class Keychain {
public:
    // The keychain in the data folder's "keychain.json", made on first use.
    static Keychain& standard();
    explicit Keychain(std::filesystem::path file);
    ~Keychain();

    // False when the secret could not be stored; the previous value then stays. A secret
    // equal to the one this keychain last read or wrote under the name is taken as stored
    // without looking at the file, so another writer's change to that name in between
    // stays (one that wrote other names is kept either way).
    bool set(const std::string& name, const std::string& secret);
    std::optional<std::string> get(const std::string& name) const;
    bool remove(const std::string& name);

    const std::filesystem::path& file() const { return file_; }

private:
    friend class StoreTestHooks;
    // The file's entries as last read or written, used again while the file is unchanged
    // (same inode, size and modification time), so that reads do not parse it each time.
    struct Cache;
    const Cache& entriesLocked() const;
    bool writeLocked(const Cache& entries);
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Cache> cache_;
};

}  // namespace platform::foundation
