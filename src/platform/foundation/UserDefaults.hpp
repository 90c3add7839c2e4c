#pragma once
// The user defaults store: typed values under text keys, kept in one JSON file in the data
// folder. Safe to call from any queue; every change through set() or removeObject() is written
// through at once, atomically (setting the value a key already holds is no change and writes
// nothing; setInBackground() writes on the store's own queue),
// so a crash leaves the old or the new file. Bytes (pictures) are kept in files of their own
// in a side folder ("defaults.data" beside "defaults.json"), which the JSON file names: a
// bytes value is written alone, so storing one costs its own size, not the whole store's. A file that cannot be read or parsed is moved
// aside (defaults.json.corrupt) and the store starts empty rather than losing later writes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::runtime {
class SerialQueue;
}

namespace platform::foundation {

using Bytes = std::vector<std::uint8_t>;
// Text, whole number, double, Boolean or bytes; absence is an empty optional.
using DefaultsValue = std::variant<std::string, std::int64_t, double, bool, Bytes>;

class UserDefaults {
public:
    // The store in the data folder's "defaults.json", made on first use.
    static UserDefaults& standard();
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::optional<DefaultsValue> object(const std::string& key) const;
    // Text only when a text is stored; absent for any other type.
    std::optional<std::string> string(const std::string& key) const;
    // Whole numbers and doubles (truncated), Booleans as 0/1, numeric text; else 0.
    std::int64_t integer(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    // Booleans, non-zero numbers, "true"/"yes"/"1" texts; else false.
    bool boolean(const std::string& key) const;
    std::optional<Bytes> data(const std::string& key) const;

    void set(const std::string& key, DefaultsValue value);
    void set(const std::string& key, const char* text) { set(key, DefaultsValue(std::string(text))); }
    void set(const std::string& key, int number) { set(key, DefaultsValue(std::int64_t{number})); }
    void set(const std::string& key, bool flag) { set(key, DefaultsValue(flag)); }
    void removeObject(const std::string& key);
    // As set(), but the file is written on the store's own queue instead of before returning:
    // for a value that costs nothing to lose, such as a default a later start stores again,
    // where the caller must not wait for the disk (start-up, before its first screen). Reads
    // see it at once. Bytes are written as by set().
    void setInBackground(const std::string& key, DefaultsValue value);
    // Blocks until what setInBackground() stored is in the file (the end of the process).
    void synchronize();
    bool hasKey(const std::string& key) const { return object(key).has_value(); }
    // Every key that holds a value, in text order.
    std::vector<std::string> keys() const;

    const std::filesystem::path& file() const { return file_; }
    // Reads the file again (another process or a test changed it).
    void reload();

private:
    friend class StoreTestHooks;
    void loadLocked();
    void saveLocked();
    bool writeBytesLocked(const std::string& key, const Bytes& bytes);
    void forgetFileLocked(const std::string& key);
    void removeUnreferencedFilesLocked();
    struct Store;
    std::filesystem::path file_;
    std::filesystem::path blobFolder_;
    mutable std::mutex mutex_;
    std::shared_ptr<Store> store_;
    bool unsaved_ = false;  // memory holds what the file does not yet (setInBackground)
    // Made on the first background write; last, so it finishes its writes while the store is
    // still whole.
    std::unique_ptr<runtime::SerialQueue> writer_;
};

}  // namespace platform::foundation
