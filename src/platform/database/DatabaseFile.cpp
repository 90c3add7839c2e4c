#include "platform/database/DatabaseFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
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

// Makes renames and new files in the folder survive a power cut (`sync` puts the folder's
// entries on the disk).
bool syncFolder(const std::filesystem::path& folder, const std::function<int(int)>& sync, std::string& why) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || sync(fd) != 0) {
        why = "its folder cannot be synced (" + errorText(errno) + ")";
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

enum class Record {
    whole,
    damaged,     // its head or its check does not hold
    unreadable,  // its check holds, yet it is not a list of writes
};

// The writes of one record line.
Record parseRecord(std::string_view line, json& record) {
    if (line.size() <= kHeadSize || line[kHeadSize - 1] != ' ') return Record::damaged;
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i + 1 < kHeadSize; ++i) {
        char c = line[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return Record::damaged;
        stored = stored << 4 | static_cast<std::uint32_t>(digit);
    }
    std::string_view text = line.substr(kHeadSize);
    if (crc32(text) != stored) return Record::damaged;
    record = json::parse(text, nullptr, false);
    if (!record.is_array()) return Record::unreadable;
    for (const auto& write : record) {
        if (!write.is_array() || write.size() != 2 || !write[0].is_array()) return Record::unreadable;
        for (const auto& key : write[0])
            if (!key.is_string()) return Record::unreadable;
    }
    return Record::whole;
}

// The last segment number: 18 digits, so that the next number never needs a wider type.
constexpr std::uint64_t kLastSegment = 999'999'999'999'999'999ull;

// A number as segment names carry it: decimal, from 1, no leading zero.
std::optional<std::uint64_t> segmentNumber(std::string_view text) {
    if (text.empty() || text.size() > 18 || text[0] == '0') return std::nullopt;
    std::uint64_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// What a name after "<file>.journal." is: a segment (its number in `number`), a segment's
// copy kept aside ("<n>.corrupt", "<n>.corrupt.<k>"), or something this file never writes
// (why in `why`).
enum class JournalName { segment, keptAside, foreign };
JournalName classifyJournalName(std::string_view rest, std::uint64_t& number, std::string& why) {
    const auto dot = rest.find('.');
    const std::string_view digits = rest.substr(0, dot);
    if (auto parsed = segmentNumber(digits)) {
        number = *parsed;
        if (dot == std::string_view::npos) return JournalName::segment;
        std::string_view tail = rest.substr(dot);
        constexpr std::string_view kAside = ".corrupt";
        if (tail == kAside) return JournalName::keptAside;
        if (tail.substr(0, kAside.size() + 1) == ".corrupt.")
            if (auto copy = segmentNumber(tail.substr(kAside.size() + 1)); copy && *copy >= 2) return JournalName::keptAside;
        why = "nothing follows a segment's number but a kept copy's \".corrupt\"";
        return JournalName::foreign;
    }
    const bool allDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!allDigits)
        why = "a segment's name ends in its number";
    else if (digits.find_first_not_of('0') == std::string_view::npos)
        why = "segments are numbered from 1";
    else if (digits[0] == '0')
        why = "a leading zero: it reads as the number of another segment";
    else
        why = "a number past " + std::to_string(kLastSegment) + ", the last a segment can have";
    return JournalName::foreign;
}

// Bytes of the file system's text (names, keys) made safe for a log line: control characters
// escaped, at most `limit` bytes kept.
std::string printable(std::string_view text, std::size_t limit = 300) {
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (out.size() >= limit) {
            while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
            if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
            return out + "...";
        }
        if (u < 0x20 || u == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// Says each of `lines` (a few at most, then how many more).
void logEach(std::string_view label, const std::vector<std::string>& lines) {
    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) runtime::consoleLog(label, printable(lines[i]));
    if (lines.size() > kShown)
        runtime::consoleLog(label, "and " + std::to_string(lines.size() - kShown) + " more like them");
}

// "<file>.corrupt", else "<file>.corrupt.2", ".3", ...: an earlier backup is never replaced.
std::filesystem::path asideName(const std::filesystem::path& file, int n) {
    std::string base = file.string() + ".corrupt";
    return n == 1 ? std::filesystem::path(base) : std::filesystem::path(base + "." + std::to_string(n));
}

std::filesystem::path asideName(const std::filesystem::path& file) {
    for (int n = 1;; ++n) {
        auto candidate = asideName(file, n);
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
    }
}

// Keeps `file` as it is now under its first free aside name, where nothing removes it: a
// second name for it (the database never writes into a file it keeps aside, and only ever
// replaces or removes the first name), or a copy where the file system has no second names.
// A file kept already is not kept twice. The name, or nothing (with why).
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file, std::string& why) {
    struct stat original {};
    if (::stat(file.c_str(), &original) != 0) {
        why = errorText(errno);
        return std::nullopt;
    }
    for (int n = 1;; ++n) {
        auto candidate = asideName(file, n);
        struct stat existing {};
        if (::lstat(candidate.c_str(), &existing) == 0) {
            if (existing.st_dev == original.st_dev && existing.st_ino == original.st_ino) return candidate;
            continue;
        }
        if (::link(file.c_str(), candidate.c_str()) == 0) return candidate;
        if (errno == EEXIST) continue;
        std::error_code ec;
        if (std::filesystem::copy_file(file, candidate, std::filesystem::copy_options::none, ec)) return candidate;
        if (ec == std::errc::file_exists) continue;
        why = ec.message();
        return std::nullopt;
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

bool DatabaseFile::load(const TreeSink& tree, const RecordSink& apply, Loaded& loaded, std::string& problem) {
    std::map<std::uint64_t, std::filesystem::path> segments;
    if (!listSegments(segments, problem) || !loadTree(tree, loaded, problem)) return false;
    for (auto segment = segments.begin(); segment != segments.end();) {
        std::error_code e;
        if (std::filesystem::is_regular_file(segment->second, e) && std::filesystem::file_size(segment->second, e) == 0 &&
            !e && std::filesystem::remove(segment->second, e))
            segment = segments.erase(segment);  // it never held a record
        else
            ++segment;
    }
    for (const auto& [number, path] : segments) {
        std::error_code e;
        auto text = std::filesystem::is_regular_file(path, e) ? foundation::readWholeFile(path) : std::nullopt;
        if (!text) {
            problem = "the journal segment " + path.string() + " cannot be read";
            return false;
        }
        if (!replaySegment(path, *text, apply, loaded, problem)) return false;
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

bool DatabaseFile::listSegments(std::map<std::uint64_t, std::filesystem::path>& segments, std::string& problem) const {
    const std::string where = file_.string();
    const std::string prefix = file_.filename().string() + std::string(kSegmentInfix);
    auto folder = file_.has_parent_path() ? file_.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec == std::errc::no_such_file_or_directory) return true;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::uint64_t number = 0;
        std::string why;
        switch (classifyJournalName(std::string_view(name).substr(prefix.size()), number, why)) {
        case JournalName::segment:
            segments.emplace(number, it->path());
            break;
        case JournalName::keptAside:
            break;
        case JournalName::foreign:
            problem = printable(it->path().string()) + " is named like a journal segment of " + where +
                      " but is not one the database writes (" + why + "); move it out of the folder to start";
            return false;
        }
    }
    if (ec) {
        problem = "the folder " + folder.string() + " cannot be read for the journal of " + where + " (" +
                  ec.message() + ")";
        return false;
    }
    if (!segments.empty() && segments.rbegin()->first == kLastSegment) {
        problem = segments.rbegin()->second.string() +
                  ": the journal's segment numbers are used up (no segment can follow it); move the segments out "
                  "of the folder, or rename them from 1 up in the same order, to start";
        return false;
    }
    return true;
}

bool DatabaseFile::loadTree(const TreeSink& tree, Loaded& loaded, std::string& problem) {
    const std::string where = file_.string();
    std::error_code ec;
    auto status = std::filesystem::status(file_, ec);
    if (!std::filesystem::exists(status)) return true;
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
    if (parsed.is_discarded()) {
        // Kept for inspection under a name of its own; the server starts from the journal alone.
        auto aside = asideName(file_);
        if (::rename(file_.c_str(), aside.c_str()) != 0) {
            problem = where + " is unreadable and cannot be moved aside (" + errorText(errno) + ")";
            return false;
        }
        runtime::consoleLog("Database file unreadable, moved aside: ", where + " -> " + aside.string());
        loaded.movedAside = true;
        return true;
    }
    std::vector<std::string> leftOut;
    tree(std::move(parsed), leftOut);
    if (leftOut.empty()) return true;
    // The next tree written leaves them out for good: the file as it was stays aside.
    std::string why;
    auto aside = keepAside(file_, why);
    if (!aside) {
        problem = where + " holds values the database refuses, and cannot be kept aside before they are left out (" +
                  why + ")";
        return false;
    }
    logEach("Database file: left out, the database refuses it: ", leftOut);
    runtime::consoleLog("Database file: the rest is kept; the file as it was is kept as ", aside->string());
    loaded.treeTrimmed = true;
    return true;
}

bool DatabaseFile::replaySegment(const std::filesystem::path& path, const std::string& text, const RecordSink& apply,
                                 Loaded& loaded, std::string& problem) {
    std::string_view rest(text);
    std::size_t line = 0;
    std::size_t damaged = 0;
    std::vector<std::string> refused;
    json record;
    std::vector<Path> paths;
    std::vector<Write> writes;
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        ++line;
        const Record kind = parseRecord(rest.substr(0, end), record);
        rest.remove_prefix(end + 1);
        if (kind == Record::damaged) {
            ++damaged;
            continue;
        }
        std::optional<std::string> why;
        if (kind == Record::unreadable) {
            why = "not a list of writes";
        } else {
            paths.clear();
            writes.clear();
            for (const auto& write : record) paths.push_back(write[0].get<Path>());
            for (std::size_t i = 0; i < paths.size(); ++i) writes.push_back(Write{paths[i], record[i][1]});
            why = apply(writes);
        }
        if (why)
            refused.push_back("line " + std::to_string(line) + " of " + path.string() + ": " + *why);
        else
            ++loaded.replayed;
    }
    // An append the process did not finish: its record is not whole, and nothing follows it.
    if (!rest.empty())
        runtime::consoleLog(
            "Database journal: the end of a segment is not a whole record (a write cut short), ignored: ",
            path.string() + " (" + std::to_string(rest.size()) + " bytes)");
    if (damaged == 0 && refused.empty()) return true;

    // The records skipped are gone from the tree once it is next written, and the segment
    // with them: a copy of it as it was stays for inspection.
    std::string why;
    auto aside = keepAside(path, why);
    if (!aside) {
        problem = "the journal segment " + path.string() + " holds records that cannot be replayed, and cannot be kept "
                  "aside (" + why + ")";
        return false;
    }
    logEach("Database journal: a record the database refuses is left out: ", refused);
    runtime::consoleLog("Database journal: ", path.string() + ": " + std::to_string(damaged + refused.size()) + " of " +
                                                  std::to_string(line) + " records skipped (" + std::to_string(damaged) +
                                                  " damaged, " + std::to_string(refused.size()) +
                                                  " refused), the others replayed; the segment is kept as " +
                                                  aside->string());
    loaded.skipped += damaged + refused.size();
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
    if (segment->number > kLastSegment) {
        why = "its journal's segment numbers are used up";
        return false;
    }
    // Always a new file: a segment already there holds records of its own.
    segment->fd = ::open(segment->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (segment->fd < 0) {
        why = errno == EEXIST ? "its journal segment " + segment->path.string() + " is there already"
                              : "its journal cannot be made beside it (" + errorText(errno) + ")";
        return false;
    }
    ::fchmod(segment->fd, 0600);
    ++nextNumber_;
    segment->unsynced = true;  // its name, at least
    current_ = std::move(segment);
    return true;
}

std::string DatabaseFile::record(const std::vector<Write>& writes) {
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
    return line;
}

bool DatabaseFile::append(const std::string& line, std::string& why) {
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
        // Cleared before the call: what is appended meanwhile waits for the next sync.
        auto take = [&](const std::shared_ptr<Segment>& segment) {
            if (!segment || !segment->unsynced || segment->fd < 0) return;
            segment->unsynced = false;
            names = names || !segment->named;
            due.push_back(segment);
        };
        take(current_);
        for (const auto& [number, segment] : closed_) take(segment);
    }
    std::vector<std::shared_ptr<Segment>> failed;
    for (const auto& segment : due) {
        if (diskSync(segment->fd, false) != 0) {
            why = "its journal cannot be synced (" + errorText(errno) + ")";
            failed.push_back(segment);
        }
    }
    const bool named = !names || syncFolder(file_.parent_path(), [this](int fd) { return diskSync(fd, true); }, why);
    std::lock_guard lock(mutex_);
    for (const auto& segment : failed) segment->unsynced = true;
    for (const auto& segment : due) {
        segment->named = segment->named || named;
        if (!segment->named) segment->unsynced = true;
    }
    return failed.empty() && named;
}

void DatabaseFile::useDiskSync(DiskSync sync) {
    std::lock_guard lock(mutex_);
    diskSync_ = std::move(sync);
}

int DatabaseFile::diskSync(int fd, bool folder) const {
    DiskSync sync;
    {
        std::lock_guard lock(mutex_);
        sync = diskSync_;
    }
    if (sync) return sync(fd);
    return folder ? ::fsync(fd) : ::fdatasync(fd);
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
    if (!syncFolder(file_.parent_path(), [this](int fd) { return diskSync(fd, true); }, why)) return false;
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
