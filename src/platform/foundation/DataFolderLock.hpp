#pragma once
// One process owns a data folder at a time. Two processes on one folder would each write its
// files from their own memory, and the last writer would silently erase what the other stored
// (a signed-in user, the database's records). The owner holds an advisory lock on a file in
// the folder for as long as it runs; the system drops it when the process ends, however it ends.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::foundation {

class DataFolderLock {
public:
    static constexpr const char* kFileName = "norvanta.lock";

    struct Refusal {
        std::string reason;            // what to tell the user
        std::optional<pid_t> holder;   // the owning process, when it could be read
    };

    // Takes the folder (which must exist) for this process, `program` (named in the lock file,
    // for the message the next one gives), or says why not: another process holds it ("it is in
    // use by another <its program>"), or the lock file cannot be made. Never waits.
    static std::optional<DataFolderLock> acquire(const std::filesystem::path& folder, Refusal* refusal = nullptr,
                                                 std::string_view program = "norvanta");

    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&& other) noexcept;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;
    ~DataFolderLock();  // gives the folder up

    // True when the lock file was made by this acquire: the folder took a new file.
    bool madeItsFile() const { return madeItsFile_; }

private:
    DataFolderLock(int fd, bool madeItsFile) : fd_(fd), madeItsFile_(madeItsFile) {}
    int fd_ = -1;
    bool madeItsFile_ = false;
};

}  // namespace platform::foundation
