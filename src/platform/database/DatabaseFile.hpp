#pragma once
// Where a database server keeps its tree (internal to the stand-in): the tree file, written
// whole now and then, and beside it a journal of the writes made since. Rules:
// - A write is appended to the journal before it is applied and answered: once append() has
//   returned true, the write survives the process being killed. The journal reaches the disk
//   in batches (sync()); a power cut may lose the writes appended since the last sync, never
//   a part of one. A sync that fails says so, and the segments stay unsynced.
// - The journal is a row of segments ("<file>.journal.<n>", n from 1, written as the number
//   alone), one record a line: a CRC-32 of the JSON text, then the text (the writes of one
//   request: [[path keys, value], ...]). A segment is always a new file: an existing one is
//   never opened for writing again.
// - Compaction: cut() marks, under the server's lock, the moment the tree's text was taken:
//   later records go to a new segment. write() then replaces the tree file (atomically, synced,
//   the folder synced) and removes the segments the text already holds. A crash between the two
//   replays writes the tree already holds, which changes nothing: a record sets whole values.
// - load() refuses a folder holding a name that reads as a segment but is not one this file
//   writes (a leading zero, a number past the last it can use, anything after the number but
//   a kept copy's ".corrupt" ending): replaying around it could skip or reorder answered
//   writes. It reads the tree file, moves an unparseable one aside, and keeps the file aside
//   (".corrupt", ".corrupt.2", ...) when the server leaves a part of it out. Then it replays
//   every segment in order: a record cut short at a segment's end (an append interrupted) is
//   ignored; a damaged record (its check fails) or one the server refuses is skipped, the
//   records after it replayed, and the segment kept aside as it was before it goes.
// - append() and cut() are called under the server's lock; sync() and write() from anywhere.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
        std::size_t skipped = 0;      // journal records damaged or refused (their segments kept aside)
        bool movedAside = false;      // the tree file was unreadable and is kept under another name
        bool treeTrimmed = false;     // parts of the tree file were left out (the file kept aside)
    };
    // Takes the stored tree, leaving out what the server would refuse: a line for each part
    // left out goes to `leftOut`.
    using TreeSink = std::function<void(nlohmann::json tree, std::vector<std::string>& leftOut)>;
    // Applies one record's writes, all of them, or none and says why the server refuses them.
    using RecordSink = std::function<std::optional<std::string>(const std::vector<Write>& writes)>;
    // Hands the stored tree to `tree` (not called when nothing is stored, nor when the file is
    // not JSON, which is moved aside), then each journal record to `apply`, in order. False
    // when the place cannot hold the file (a folder there, a file or segment that cannot be
    // read, a segment's name it does not write, a file that cannot be moved or kept aside);
    // `problem` says why, naming the file.
    bool load(const TreeSink& tree, const RecordSink& apply, Loaded& loaded, std::string& problem);
    // Opens a segment for the writes to come; false (with why) when no file can be made there.
    bool startJournal(std::string& why);

    // The text of one record of `writes`, to append: made apart, so that a caller holding a
    // lock while it appends need not hold it while a large value's text is made.
    static std::string record(const std::vector<Write>& writes);
    // Appends one record (its text from record()); false (with why, the journal as before)
    // when it cannot be kept.
    bool append(const std::string& record, std::string& why);
    bool append(const std::vector<Write>& writes, std::string& why) { return append(record(writes), why); }
    // Whether records were appended since the last successful sync().
    bool unsynced() const;
    // Puts what was appended on the disk; false (with why) when the disk does not take it.
    bool sync(std::string& why);
    // How data is put on the disk (fdatasync's contract: 0, or -1 with errno set); empty: the
    // system's calls. A seam for tests of a disk that fails its syncs.
    using DiskSync = std::function<int(int fd)>;
    void useDiskSync(DiskSync sync);

    // The segments up to the returned number hold what the tree holds now; later appends go
    // to a new segment.
    std::uint64_t cut();
    // Replaces the tree file with `text`, then removes the segments up to `upTo`.
    bool write(const std::string& text, std::uint64_t upTo, std::string& why);

private:
    struct Segment;
    bool openSegmentLocked(std::string& why);
    // The segments beside the file by number; false (with `problem`) for a name that reads as
    // a segment but is not one, or a folder that cannot be listed.
    bool listSegments(std::map<std::uint64_t, std::filesystem::path>& segments, std::string& problem) const;
    bool loadTree(const TreeSink& tree, Loaded& loaded, std::string& problem);
    // Replays one segment's records; false (with `problem`) when it cannot be kept aside.
    bool replaySegment(const std::filesystem::path& path, const std::string& text, const RecordSink& apply,
                       Loaded& loaded, std::string& problem);
    int diskSync(int fd, bool folder) const;

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::shared_ptr<Segment> current_;                          // where appends go; null until needed
    // Cut, given up or found by load(), not yet removed.
    std::map<std::uint64_t, std::shared_ptr<Segment>> closed_;
    std::uint64_t nextNumber_ = 1;
    DiskSync diskSync_;
};

}  // namespace platform::database::detail
