#include "platform/database/DatabaseFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"

namespace platform::database::detail {

using nlohmann::json;

namespace {

constexpr std::string_view kSegmentInfix = ".journal.";
constexpr std::size_t kHeadSize = 9;  // eight hex digits of the CRC and a space

std::uint32_t crc32(std::string_view data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : data) c = table[(c ^ byte) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string errorText(int error) { return std::strerror(error); }

// Makes renames and new files in the folder survive a power cut.
bool syncFolder(const std::filesystem::path& folder, std::string& why) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        why = "its folder cannot be synced (" + errorText(errno) + ")";
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

// The writes of one record line, or false when the line is not a whole record.
bool parseRecord(std::string_view line, json& record) {
    if (line.size() <= kHeadSize || line[kHeadSize - 1] != ' ') return false;
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i + 1 < kHeadSize; ++i) {
        char c = line[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        stored = stored << 4 | static_cast<std::uint32_t>(digit);
    }
    std::string_view text = line.substr(kHeadSize);
    if (crc32(text) != stored) return false;
    record = json::parse(text, nullptr, false);
    if (!record.is_array()) return false;
    for (const auto& write : record) {
        if (!write.is_array() || write.size() != 2 || !write[0].is_array()) return false;
        for (const auto& key : write[0])
            if (!key.is_string()) return false;
    }
    return true;
}

// "<file>.corrupt", else "<file>.corrupt.2", ".3", ...: an earlier backup is never replaced.
std::filesystem::path asideName(const std::filesystem::path& file) {
    std::string base = file.string() + ".corrupt";
    for (int n = 1;; ++n) {
        std::filesystem::path candidate = n == 1 ? base : base + "." + std::to_string(n);
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
    }
}

}  // namespace

struct DatabaseFile::Segment {
    std::uint64_t number = 0;
    std::filesystem::path path;
    int fd = -1;             // -1: found at load, only to be removed
    std::uint64_t size = 0;  // bytes of whole records
    bool named = false;      // its entry in the folder synced
    bool unsynced = false;
    ~Segment() {
        if (fd >= 0) ::close(fd);
    }
};

DatabaseFile::DatabaseFile(std::filesystem::path file) : file_(std::move(file)) {}

DatabaseFile::~DatabaseFile() {
    // A segment that never held a record is not left behind.
    if (current_ && current_->size == 0) ::unlink(current_->path.c_str());
}

bool DatabaseFile::load(const std::function<bool(json)>& tree, const std::function<void(const Write&)>& apply,
                        Loaded& loaded, std::string& problem) {
    const std::string where = file_.string();
    std::error_code ec;
    auto status = std::filesystem::status(file_, ec);
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_regular_file(status)) {
            problem = where + " is not a file (a folder or another kind of entry is in its place)";
            return false;
        }
        int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            problem = where + " cannot be read (" + errorText(errno) + ")";
            return false;
        }
        ::close(fd);
        auto text = foundation::readWholeFile(file_);
        if (!text) {
            problem = where + " cannot be read";
            return false;
        }
        json parsed = json::parse(*text, nullptr, false);
        if (parsed.is_discarded() || !tree(std::move(parsed))) {
            // Kept for inspection under a name of its own; the server starts from the journal alone.
            auto aside = asideName(file_);
            if (::rename(file_.c_str(), aside.c_str()) != 0) {
                problem = where + " is unreadable and cannot be moved aside (" + errorText(errno) + ")";
                return false;
            }
            runtime::consoleLog("Database file unreadable, moved aside: ", where + " -> " + aside.string());
            loaded.movedAside = true;
        }
    }

    // The journal's segments, in order.
    std::map<std::uint64_t, std::filesystem::path> segments;
    const std::string prefix = file_.filename().string() + std::string(kSegmentInfix);
    auto folder = file_.has_parent_path() ? file_.parent_path() : std::filesystem::path(".");
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string digits = name.substr(prefix.size());
        if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        segments.emplace(std::stoull(digits), it->path());
    }
    for (auto it = segments.begin(); it != segments.end();) {
        std::error_code e;
        if (std::filesystem::is_regular_file(it->second, e) && std::filesystem::file_size(it->second, e) == 0 && !e &&
            std::filesystem::remove(it->second, e))
            it = segments.erase(it);  // it never held a record
        else
            ++it;
    }
    for (const auto& [number, path] : segments) {
        std::error_code e;
        auto text = std::filesystem::is_regular_file(path, e) ? foundation::readWholeFile(path) : std::nullopt;
        if (!text) {
            problem = "the journal segment " + path.string() + " cannot be read";
            return false;
        }
        std::string_view rest(*text);
        json record;
        while (!rest.empty()) {
            auto end = rest.find('\n');
            if (end == std::string_view::npos || !parseRecord(rest.substr(0, end), record)) break;
            for (const auto& write : record) {
                Path keys = write[0].get<Path>();
                apply(Write{keys, write[1]});
            }
            ++loaded.replayed;
            rest.remove_prefix(end + 1);
        }
        if (!rest.empty())
            runtime::consoleLog(
                "Database journal: the end of a segment is not a whole record (a write cut short), ignored: ",
                path.string() + " (" + std::to_string(rest.size()) + " bytes)");
    }

    std::lock_guard lock(mutex_);
    for (const auto& [number, path] : segments) {
        auto segment = std::make_shared<Segment>();
        segment->number = number;
        segment->path = path;
        closed_.emplace(number, std::move(segment));
        nextNumber_ = number + 1;
    }
    return true;
}

bool DatabaseFile::startJournal(std::string& why) {
    std::lock_guard lock(mutex_);
    return current_ || openSegmentLocked(why);
}

bool DatabaseFile::openSegmentLocked(std::string& why) {
    auto segment = std::make_shared<Segment>();
    segment->number = nextNumber_;
    segment->path = file_.string() + std::string(kSegmentInfix) + std::to_string(segment->number);
    segment->fd = ::open(segment->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (segment->fd < 0) {
        why = "its journal cannot be made beside it (" + errorText(errno) + ")";
        return false;
    }
    ::fchmod(segment->fd, 0600);
    ++nextNumber_;
    segment->unsynced = true;  // its name, at least
    current_ = std::move(segment);
    return true;
}

bool DatabaseFile::append(const std::vector<Write>& writes, std::string& why) {
    // Text that is not UTF-8 is written as U+FFFD, as in the tree file.
    auto text = [](const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
    std::string line(kHeadSize, ' ');
    line += '[';
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (i) line += ',';
        line += '[';
        line += text(json(writes[i].path));
        line += ',';
        line += text(writes[i].value);
        line += ']';
    }
    line += ']';
    char head[kHeadSize + 1];
    std::snprintf(head, sizeof head, "%08x", static_cast<unsigned>(crc32(std::string_view(line).substr(kHeadSize))));
    line.replace(0, kHeadSize - 1, head, kHeadSize - 1);
    line += '\n';

    std::lock_guard lock(mutex_);
    if (!current_ && !openSegmentLocked(why)) return false;
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(current_->fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : ENOSPC;
            why = errorText(error);
            // The record must not stay half-written in front of later ones: cut it off, or
            // leave this segment where it ends and go on in a new one.
            if (::ftruncate(current_->fd, static_cast<off_t>(current_->size)) != 0) {
                closed_.emplace(current_->number, std::move(current_));
                current_.reset();
            }
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    current_->size += line.size();
    current_->unsynced = true;
    return true;
}

bool DatabaseFile::unsynced() const {
    std::lock_guard lock(mutex_);
    if (current_ && current_->unsynced) return true;
    for (const auto& [number, segment] : closed_)
        if (segment->unsynced) return true;
    return false;
}

bool DatabaseFile::sync(std::string& why) {
    std::vector<std::shared_ptr<Segment>> due;
    bool names = false;
    {
        std::lock_guard lock(mutex_);
        auto take = [&](const std::shared_ptr<Segment>& segment) {
            if (!segment || !segment->unsynced || segment->fd < 0) return;
            segment->unsynced = false;
            names = names || !segment->named;
            segment->named = true;
            due.push_back(segment);
        };
        take(current_);
        for (const auto& [number, segment] : closed_) take(segment);
    }
    bool ok = true;
    for (const auto& segment : due) {
        if (::fdatasync(segment->fd) != 0) {
            why = "its journal cannot be synced (" + errorText(errno) + ")";
            ok = false;
        }
    }
    if (names && !syncFolder(file_.parent_path(), why)) ok = false;
    return ok;
}

std::uint64_t DatabaseFile::cut() {
    std::lock_guard lock(mutex_);
    if (!current_) return nextNumber_ - 1;
    if (current_->size == 0) return current_->number - 1;  // it holds nothing yet: keep it
    std::uint64_t upTo = current_->number;
    closed_.emplace(upTo, std::move(current_));
    current_.reset();
    return upTo;
}

bool DatabaseFile::write(const std::string& text, std::uint64_t upTo, std::string& why) {
    if (!foundation::writeFileAtomically(file_, text)) {
        why = errorText(errno);
        return false;
    }
    // The new tree must be on the disk before the segments it replaces go.
    if (!syncFolder(file_.parent_path(), why)) return false;
    std::vector<std::shared_ptr<Segment>> removed;
    {
        std::lock_guard lock(mutex_);
        while (!closed_.empty() && closed_.begin()->first <= upTo) {
            removed.push_back(std::move(closed_.begin()->second));
            closed_.erase(closed_.begin());
        }
    }
    for (const auto& segment : removed) ::unlink(segment->path.c_str());
    return true;
}

}  // namespace platform::database::detail
