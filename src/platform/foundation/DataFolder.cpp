/*
 * Holds the path of the process's data folder and does the file work the stores build on: private
 * folders, whole-file reads, and writes that go to a temporary file and are then renamed. The path
 * is a single shared value, read and replaced under one mutex. Folder making and writing report
 * their reason through errno, so the code takes care what it holds on return. The cleanup
 * recognises leftovers purely by the name pattern the writer uses, so the two must change
 * together.
 */
#include "platform/foundation/DataFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace platform::foundation {

namespace {
std::mutex& folderMutex() {
    static std::mutex m;
    return m;
}
std::filesystem::path& folderValue() {
    // The environment is read once, on first use; an empty variable counts as unset. Callers must
    // hold folderMutex() for as long as they use the reference.
    static std::filesystem::path p = [] {
        const char* env = std::getenv("NORVANTA_DATA");
        return std::filesystem::path(env && *env ? env : "norvanta-data");
    }();
    return p;
}
}  // namespace

// Returns a copy made under the lock, so a set() on another thread cannot change it in the
// caller's hands.
std::filesystem::path DataFolder::path() {
    std::lock_guard lock(folderMutex());
    return folderValue();
}

// Works from the top down by recursion: for a/b/c it first makes a, then a/b, then a/b/c. The
// climb ends at an existing folder, at an empty parent (a relative path) or at the root, which is
// its own parent.
bool createPrivateFolders(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.empty()) {
        errno = ENOENT;
        return false;
    }
    if (std::filesystem::is_directory(folder, ec)) return true;
    const auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !createPrivateFolders(parent)) return false;
    // Made with the owner's bits from the start, never widened for a moment; another process
    // making it at the same time is as good.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (std::filesystem::is_directory(folder, ec)) return true;
    errno = ENOTDIR;  // a file, or a link to one, has the name
    return false;
}

bool DataFolder::set(const std::filesystem::path& folder) {
    // Done before the lock is taken: a failure leaves the old path in place, and path() never
    // waits for the disk.
    if (!createPrivateFolders(folder)) return false;
    std::lock_guard lock(folderMutex());
    folderValue() = folder;
    return true;
}

bool writeFileAtomically(const std::filesystem::path& target, const std::string& content, unsigned mode,
                         WriteDurability durability) {
    // Process id and counter together keep two writers, in one process or in two, from sharing a
    // temporary file: "a.json.tmp.4321.0", then "a.json.tmp.4321.1".
    static std::atomic<unsigned> counter{0};
    if (target.has_parent_path()) createPrivateFolders(target.parent_path());
    auto temp = target.parent_path() / (target.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                                        std::to_string(counter++));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return false;
    ::fchmod(fd, static_cast<mode_t>(mode));  // the umask must not widen or narrow it
    const char* data = content.data();
    std::size_t left = content.size();
    bool ok = true;
    // write() may take fewer bytes than it is offered, so the rest is offered again.
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so a reason is supplied for the caller.
            if (n == 0) errno = ENOSPC;
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The flush has to come before the rename. Otherwise a power cut could leave the new name
    // pointing at content that never reached the disk.
    if (ok && durability == WriteDurability::powerCut && ::fsync(fd) != 0) ok = false;
    // close() can report a write error late, so its result counts before the target is replaced.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        int error = errno;  // what failed, for the caller's message
        ::unlink(temp.c_str());
        errno = error;
    }
    return ok;
}

namespace {
// "<target>.tmp.<pid>.<n>", as writeFileAtomically names its temporary files.
bool isTemporaryName(const std::string& name) {
    // The last ".tmp." is the one the writer added, as the target's own name may contain another.
    // In "a.json.tmp.4321.7" the rest is "4321.7", and both sides of its dot must be digits and
    // not empty.
    auto at = name.rfind(".tmp.");
    if (at == std::string::npos || at == 0) return false;
    std::string_view rest(name);
    rest.remove_prefix(at + 5);
    auto dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) return false;
    auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return digits(rest.substr(0, dot)) && digits(rest.substr(dot + 1));
}

std::size_t removeTemporaryFiles(const std::filesystem::path& folder, bool recursive) {
    std::size_t removed = 0;
    std::error_code ec;
    auto visit = [&](const std::filesystem::directory_entry& entry) {
        // Each entry has its own error code, so a file that cannot be checked or removed is passed
        // over. An error in `ec` ends the walk, and a folder that does not exist counts 0.
        std::error_code e;
        if (entry.is_regular_file(e) && !entry.is_symlink(e) && isTemporaryName(entry.path().filename().string()) &&
            std::filesystem::remove(entry.path(), e))
            ++removed;
    };
    if (recursive) {
        for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            visit(*it);
    } else {
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) visit(*it);
    }
    return removed;
}
}  // namespace

std::size_t removeInterruptedWrites(const std::filesystem::path& folder) {
    return removeTemporaryFiles(folder, false) + removeTemporaryFiles(folder / "caches", true);
}

// An empty file gives an empty text, which differs from nothing.
std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    // Plain reads: a file stream would set up the stream library's locale on the first call,
    // which is a start-up's first file.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

}  // namespace platform::foundation
