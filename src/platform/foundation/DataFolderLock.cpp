/*
 * Ownership of the folder is an flock() on an open descriptor, and the object is the holder of
 * that descriptor. acquire() opens the file, locks it and then writes who holds it; that text
 * serves the next process's message and decides nothing. Closing the descriptor gives the lock up,
 * while the file itself stays in the folder.
 */
#include "platform/foundation/DataFolderLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform::foundation {

namespace {
// "<pid> <program>\n", as acquire() writes it; the program may be missing (or unreadable).
std::optional<pid_t> readHolder(int fd, std::string& program) {
    // One byte more than is read stays zero, so strtol() and the string below find an end.
    char text[96] = {};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return std::nullopt;
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0) return std::nullopt;
    if (*end == ' ') {
        std::string name(end + 1);
        name = name.substr(0, name.find('\n'));
        // A name with other characters is not shown; `program` then keeps the word the caller put
        // in it.
        bool plain =
            !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
        if (plain) program = name;
    }
    return static_cast<pid_t>(pid);
}
}  // namespace

std::optional<DataFolderLock> DataFolderLock::acquire(const std::filesystem::path& folder, Refusal* refusal,
                                                     std::string_view program) {
    auto file = folder / kFileName;
    // O_EXCL tells whether this call made the file. If it was there already, the second open takes
    // it, and still creates it should it vanish in between. O_NOFOLLOW refuses a symbolic link in
    // its place.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    const bool made = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (refusal) *refusal = {"its lock file cannot be opened (" + std::string(std::strerror(errno)) + ")", {}};
        return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (refusal) {
            if (error == EWOULDBLOCK) {
                std::string holder = "process";
                auto pid = readHolder(fd, holder);
                *refusal = {"it is in use by another " + holder, pid};
            } else *refusal = {"it cannot be locked (" + std::string(std::strerror(error)) + ")", {}};
        }
        ::close(fd);
        return std::nullopt;
    }
    // Who holds it, for the message the next process gives.
    std::string owner = std::to_string(::getpid()) + " " + std::string(program) + "\n";
    // Written only once the lock is held, so a refused process never wipes the holder's name. A
    // failure here is ignored, since the lock stands without the text.
    if (::ftruncate(fd, 0) == 0) [[maybe_unused]] auto n = ::pwrite(fd, owner.data(), owner.size(), 0);
    return DataFolderLock(fd, made);
}

// The source is left with -1, so its destructor closes nothing and the lock has one owner.
DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), madeItsFile_(other.madeItsFile_) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
    if (this != &other) {
        // Gives up the folder held so far before taking over the other's.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        madeItsFile_ = other.madeItsFile_;
    }
    return *this;
}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform::foundation
