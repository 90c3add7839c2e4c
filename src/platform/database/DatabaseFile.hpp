#pragma once
// Where a database server keeps its tree (internal to the stand-in): the tree file, written
// whole now and then, and beside it a journal of the writes made since. Rules:
// - A write is appended to the journal before it is applied and answered: once append() has
//   returned true, the write survives the process being killed. The journal reaches the disk
//   in batches (sync()); a power cut may lose the writes appended since the last sync, never
//   a part of one.
// - The journal is a row of segments ("<file>.journal.<n>"), one record a line: a CRC-32 of
//   the JSON text, then the text (the writes of one request: [[path keys, value], ...]).
// - Compaction: cut() marks, under the server's lock, the moment the tree's text was taken:
//   later records go to a new segment. write() then replaces the tree file (atomically, synced,
//   the folder synced) and removes the segments the text already holds. A crash between the two
//   replays writes the tree already holds, which changes nothing: a record sets whole values.
// - load() reads the tree file, moves an unreadable one aside under a name of its own, then
//   replays every segment in order; a segment ends at its first record that is not whole (an
//   append cut short), whatever follows it there ignored.
// - append() and cut() are called under the server's lock; sync() and write() from anywhere.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/database/DatabasePath.hpp"

namespace platform::database::detail {

class DatabaseFile {
public:
    explicit DatabaseFile(std::filesystem::path file);
    ~DatabaseFile();
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;

    const std::filesystem::path& path() const { return file_; }

    struct Write {
        const Path& path;
        const nlohmann::json& value;
    };
    // What load() found besides the tree.
    struct Loaded {
        std::size_t replayed = 0;     // journal records applied
        bool movedAside = false;      // the tree file was unreadable and is kept under another name
    };
    // Hands the stored tree to `tree` (not called when nothing is stored; false when it cannot
    // take it, and the file is moved aside), then each journal record's writes to `apply`, in
    // order. False when the place cannot hold the file (a folder there, a file or segment that
    // cannot be read, an unreadable file that cannot be moved aside); `problem` says why.
    bool load(const std::function<bool(nlohmann::json)>& tree, const std::function<void(const Write&)>& apply,
              Loaded& loaded, std::string& problem);
    // Opens a segment for the writes to come; false (with why) when no file can be made there.
    bool startJournal(std::string& why);

    // Appends one record; false (with why, the journal as before) when it cannot be kept.
    bool append(const std::vector<Write>& writes, std::string& why);
    // Whether records were appended since the last sync().
    bool unsynced() const;
    // Puts what was appended on the disk.
    bool sync(std::string& why);

    // The segments up to the returned number hold what the tree holds now; later appends go
    // to a new segment.
    std::uint64_t cut();
    // Replaces the tree file with `text`, then removes the segments up to `upTo`.
    bool write(const std::string& text, std::uint64_t upTo, std::string& why);

private:
    struct Segment;
    bool openSegmentLocked(std::string& why);

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::shared_ptr<Segment> current_;                          // where appends go; null until needed
    // Cut, given up or found by load(), not yet removed.
    std::map<std::uint64_t, std::shared_ptr<Segment>> closed_;
    std::uint64_t nextNumber_ = 1;
};

}  // namespace platform::database::detail
