#pragma once
// The in-process database server (internal to the stand-in). Rules:
// - One mutex guards the tree, the observers and the clients; every public function is safe
//   from any thread.
// - What takes time in proportion to a value's size is done outside the lock: a write's value
//   is checked and made into nodes, and its journal record's text made, before it is taken
//   (the lock holds only the record's append), and a reader of a large value (a
//   service's reply or stream, the compaction) takes a snapshot of the tree (Tree.hpp) under
//   the lock and writes its text after; a value written over is freed after.
// - A write changes the tree and computes every observer's events before it returns; events
//   and replies are handed to the main queue in that same order, so the main queue sees the
//   tree's history as it happened. Nothing is ever called back inside a function here.
// - A client whose delivery is held keeps its callbacks until released (test hooks); when it
//   goes meanwhile, its held write completions and read cancellations hear "disconnected".
// - Objects that may hold application callbacks are destroyed outside the lock, since their
//   destructors may call back into the server.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/database/AutoIdGenerator.hpp"
#include "platform/database/DatabaseFile.hpp"
#include "platform/database/DatabasePath.hpp"
#include "platform/database/DatabaseTypes.hpp"
#include "platform/database/Tree.hpp"
#include "platform/database/TreeView.hpp"

namespace platform::runtime {
class SerialQueue;
}

namespace platform::database::detail {

using Task = std::function<void()>;

struct Observer {
    std::uint64_t id = 0;
    std::uint64_t clientId = 0;
    Path path;
    Path orderBy;
    DataEventType type = DataEventType::value;
    bool once = false;  // removed after its first event
    bool fired = false;  // a once observer has had its event (guarded by the server's mutex)
    SnapshotCallback callback;
    CancelCallback cancel;
    std::atomic<bool> active{true};
};

// What the network service streams of one location: a value put at a path below it (relative;
// empty for the location itself; no value when removed), the children an update wrote below a
// path (an object of relative paths and their new values, null for those removed), a marker
// that only carries the count, or the end of access there.
struct StreamEvent {
    enum class Kind { put, patch, mark, cancel };
    Kind kind = Kind::put;
    Path path;
    // A snapshot: it never changes, so its text is made on any thread, after the lock (and once
    // for every stream that gets the same node).
    NodeRef value;
    std::string message;  // a cancel's reason
    // The server's count of writes when the event was made: the stream has been handed the
    // events of every write numbered up to it (a write's own events carry its number; a
    // stream's first value, the count it holds).
    std::uint64_t count = 0;
};
// Called under the server's lock, in write order: it may only queue the event.
using StreamSink = std::function<void(StreamEvent)>;

// A write of the network service: refused (why), or done with its number in the count.
struct WriteResult {
    std::optional<DatabaseError> error;
    std::uint64_t number = 0;
};

class ServerCore {
public:
    explicit ServerCore(std::string name);
    ~ServerCore();
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    const std::string& name() const { return name_; }

    std::uint64_t addClient();
    void removeClient(std::uint64_t clientId);

    // Replaces the value at `path` (null or an empty object removes it). `done` gets the
    // outcome on the client's delivery; an empty `done` means nobody asked.
    void set(std::uint64_t clientId, const Path& path, nlohmann::json value,
             std::function<void(const std::optional<DatabaseError>&)> done);
    // The same write for the network service, answered at once instead of through delivery.
    WriteResult apply(const Path& path, nlohmann::json value);
    // Writes each child of `children` (keys may be paths "a/b") below `path`, in order; all
    // are checked first, so a bad one leaves the tree untouched. Streams at or above `path`
    // get one patch event for it.
    WriteResult update(const Path& path, nlohmann::json children);
    // The same two for a thread that serves others and must not wait: done only when the
    // server's lock is free at once and the values written over are small (a large one would
    // be walked and freed under the lock). Empty when not done: the caller writes where it
    // may wait.
    std::optional<WriteResult> applyIfQuick(const Path& path, nlohmann::json value);
    std::optional<WriteResult> updateIfQuick(const Path& path, nlohmann::json children);
    // Streams `path`: the sink gets its current value at once, then every change. 0 when
    // refused (`refused` says why).
    std::uint64_t openStream(const Path& path, StreamSink sink, std::optional<DatabaseError>& refused);
    void closeStream(std::uint64_t id);

    // The count of writes, in which every write done takes the next number, also one that
    // changes nothing (its streams get no event: a later event or marker, of a higher count,
    // passes it). Numbers are taken and events handed to the streams in one order, under the
    // lock, so an event of count k comes after the events of every write numbered up to k.
    // Raised (never lowered) to `at least`: a service starts it from its start time.
    void raiseCount(std::uint64_t atLeast);
    // The count whose writes every stream has been handed (safe without the lock: an event made
    // from it, queued after this call, comes after theirs).
    std::uint64_t countSent() const { return countSent_.load(std::memory_order_acquire); }
    // Takes the next number for a marker that every stream gets now; returns it.
    std::uint64_t markStreams();
    // Writes that would make the tree larger than about `bytes` of JSON text are refused.
    void setTreeLimit(std::size_t bytes);
    // The value at `path` for the network service, as a snapshot (null when nothing is stored).
    std::optional<DatabaseError> read(const Path& path, NodeRef& out);

    // Registers an observer and queues its first events. 0 when refused (cancel told why).
    std::uint64_t observe(std::uint64_t clientId, const Path& path, const Path& orderBy, DataEventType type,
                           bool once, SnapshotCallback callback, CancelCallback cancel);
    // One value read: the current value, delivered once (or cancel when refused).
    void readOnce(std::uint64_t clientId, const Path& path, const Path& orderBy, SnapshotCallback callback,
                  CancelCallback cancel);
    void removeObserver(std::uint64_t clientId, std::uint64_t handle);
    void removeObservers(std::uint64_t clientId, const Path& path);
    // Hands a task to the client's delivery (held or the main queue).
    void deliver(std::uint64_t clientId, Task task);
    // Keys that sort in creation order on this server.
    std::string nextAutoId();

    // Test hooks.
    void hold(std::uint64_t clientId);
    std::size_t heldCount(std::uint64_t clientId) const;
    // Stops holding and posts the held callbacks in the order `orderFor(count)` gives
    // (indexes into the held list; those it leaves out are dropped).
    void release(std::uint64_t clientId, const std::function<std::vector<std::size_t>(std::size_t)>& orderFor);
    void dropHeld(std::uint64_t clientId);
    nlohmann::json dump(const Path& path) const;
    void deny(const Path& path);
    std::size_t observerCount() const;
    std::size_t observerCount(std::uint64_t clientId) const;

    // Persistence (DatabaseFile.hpp): loads the tree from `file` and its journal, then appends
    // every write to the journal before it applies, syncs the journal in batches and writes
    // the whole tree now and then (on queues of its own), on flush() and when the server goes.
    // A write the journal cannot take is, with `refuseUnkeptWrites`, refused (storageFailed);
    // otherwise it applies, kept in memory until the whole tree can be written (tried again
    // and again); so is every write after a failed sync, until the whole tree is written. A
    // place that cannot hold the file is returned with `refuseUnkeptWrites` (and nothing
    // attached); otherwise the tree stays in memory only. A tree that cannot be written at the
    // start (a full disk) is tried again later, the journal kept. The log tells each of these
    // when it happens.
    std::optional<std::string> attachFile(const std::filesystem::path& file, bool refuseUnkeptWrites);
    std::filesystem::path file() const;
    // Writes the tree now (when it changed) and syncs the journal; false, with why, when the
    // tree could not be written.
    bool flush(std::string* problem = nullptr);
    // How the file puts data on the disk (DatabaseFile::useDiskSync): a seam for tests.
    void useDiskSync(DatabaseFile::DiskSync sync);

private:
    // What a locked section lets go of; destroyed after the lock is released.
    struct Graveyard {
        std::vector<std::shared_ptr<Observer>> observers;
        std::vector<Task> tasks;
        std::vector<StreamSink> sinks;
        std::vector<NodeRef> values;  // written over: a large one is freed after the lock
    };
    struct Client {
        bool held = false;
        std::vector<Task> heldTasks;
        // For each held task, what answers its caller when the client goes first (or nothing).
        std::vector<Task> heldAbandons;
    };
    // A value to write, checked and made into nodes before the lock is taken.
    struct Prepared {
        Path path;
        nlohmann::json normalized;  // for the journal
        NodeRef node;               // null: the write removes
        std::string error;          // not empty: why the value cannot be written
        std::optional<DatabaseError> badPath;  // an update's child that cannot be named
        std::string record;  // its journal record, when made before the lock (journalRecord)
    };
    static Prepared prepare(Path path, nlohmann::json value, std::int64_t now);
    // The children of an update, each prepared (up to the first that cannot be named); `error`
    // set when the update is not an object.
    struct PreparedUpdate {
        std::vector<Prepared> children;
        std::optional<DatabaseError> error;
        std::string record;  // the journal record of all the children, as Prepared's
    };
    static PreparedUpdate prepareUpdate(const Path& path, nlohmann::json children, std::int64_t now);
    // `abandon` (optional) answers the caller instead when the client goes while the task is
    // held: a completion someone waits on is never dropped silently.
    void deliverLocked(std::uint64_t clientId, Task task, Graveyard& grave, Task abandon = {});
    WriteResult applyLocked(Prepared& write, Graveyard& grave);
    WriteResult updateLocked(const Path& path, PreparedUpdate& update, Graveyard& grave);
    // A write about to be done takes the next number; once every stream has its events, the
    // count is sent.
    std::uint64_t numberLocked() { return ++count_; }
    // An update's one patch to each stream at or above `path`.
    void patchStreamsLocked(const Path& path, const PreparedUpdate& update);
    void countSentLocked() { countSent_.store(count_, std::memory_order_release); }
    bool smallAtLocked(const Path& path) const;
    // Changes the tree and queues the events: `value` is already journaled.
    void writeLocked(const Path& path, NodeRef value, Graveyard& grave);
    // Makes the journal record of a prepared write before the lock is taken, when there is a
    // journal: the text of a large value takes time in proportion to it.
    void journalRecord(Prepared& write) const;
    void journalRecord(PreparedUpdate& update) const;
    // Appends the writes to the journal (when there is one), as `record` when it is made
    // already; an error when they are refused.
    std::optional<DatabaseError> journalLocked(const std::vector<DatabaseFile::Write>& writes, const std::string& record = {});
    void scheduleCompactionLocked(double delaySeconds);
    void syncJournal();
    // The journal did not reach the disk: a retried sync may report success for data the
    // system has dropped, so what it held reaches the disk in the next whole tree, and until
    // then a service refuses writes.
    void journalUnsyncedLocked(const std::string& why);
    void streamEventsLocked(const Path& written, const TreeView& oldValue, const TreeView& newValue);
    bool deniedLocked(const Path& path) const;
    void retireLocked(const std::shared_ptr<Observer>& observer, Graveyard& grave);
    // Queues one event with a copy of `value` (nothing: nothing stored).
    void emitLocked(const std::shared_ptr<Observer>& observer, std::string key, std::shared_ptr<const nlohmann::json> value,
                    Graveyard& grave);
    void childEventsLocked(const std::shared_ptr<Observer>& observer, const TreeView& before, const TreeView& after,
                           Graveyard& grave);
    void eventsForWriteLocked(const Path& written, const TreeView& oldValue, const std::vector<bool>& oldExists,
                              Graveyard& grave);
    void initialEventsLocked(const std::shared_ptr<Observer>& observer, Graveyard& grave);
    TreeView valueLocked(const Path& path) const { return TreeView(tree_.root()).at(path); }
    // How much writing `node` at `path` grows the tree's text (0 without a limit).
    std::ptrdiff_t growthLocked(const Path& path, const NodeRef& node) const;
    std::optional<DatabaseError> treeFullLocked(std::ptrdiff_t growth) const;

    const std::string name_;
    mutable std::mutex mutex_;
    Tree tree_;
    std::map<std::uint64_t, std::shared_ptr<Observer>> observers_;  // in registration order
    std::map<std::uint64_t, Client> clients_;
    struct Stream {
        Path path;
        StreamSink sink;
    };
    std::map<std::uint64_t, Stream> streams_;
    std::uint64_t nextClientId_ = 1;
    std::uint64_t nextObserverId_ = 1;
    std::vector<Path> denied_;
    std::size_t treeLimit_ = 0;  // 0: none
    const Path* patchAt_ = nullptr;  // the location of the update being written
    std::uint64_t count_ = 0;        // the number of the last write or marker
    std::atomic<std::uint64_t> countSent_{0};

    AutoIdGenerator autoIds_;

    // Persistence, guarded by mutex_ (the file's own calls are thread-safe).
    std::mutex fileMutex_;  // taken before mutex_, never inside it: one flush at a time
    std::filesystem::path filePath_;
    std::unique_ptr<DatabaseFile> file_;  // null: the tree is in memory only
    std::atomic<bool> journaled_{false};  // file_ is set: read without the lock
    std::string fileProblem_;             // why a file given is not used
    // Compactions, and apart from them the journal's syncs, which a long compaction must not delay.
    std::unique_ptr<runtime::SerialQueue> fileQueue_;
    std::unique_ptr<runtime::SerialQueue> syncQueue_;
    // What the queues' delayed work reaches the core through. It never owns the core: if it
    // did, the last owner could be such work, and the core's final write of the tree would run
    // on a queue's thread after its owner had let go (a server opened again on the same file
    // meanwhile would read a half-closed journal). The destructor unhooks it before it ends.
    struct QueueAccess {
        std::mutex mutex;
        ServerCore* core = nullptr;  // null once the core goes
    };
    std::shared_ptr<QueueAccess> queueAccess_ = std::make_shared<QueueAccess>();
    // Runs `work` on the core from a queue, unless the core has gone.
    template <typename Work>
    static void onCore(const std::shared_ptr<QueueAccess>& access, Work&& work) {
        std::lock_guard lock(access->mutex);
        if (access->core) work(*access->core);
    }
    bool refuseUnkeptWrites_ = false;
    bool dirty_ = false;                // the tree changed since its text was last taken
    bool journalSuspended_ = false;     // an append failed: writes wait for the next whole tree
    std::uint64_t cuts_ = 0;            // times the tree's text was taken for the file
    std::uint64_t suspendedAt_ = 0;     // cuts_ when the journal was suspended
    bool appendFailing_ = false;        // told once a spell
    bool syncFailing_ = false;          // the journal failed a sync: the next whole tree must hold it
    std::uint64_t syncFailedAt_ = 0;    // cuts_ when it failed
    bool flushFailing_ = false;         // told once a spell
    bool compactionScheduled_ = false;
    bool syncScheduled_ = false;
    double compactionDelay_ = 0;  // after a change; grows with the time a compaction takes
    double retryDelay_ = 0;       // after a failed one
};

}  // namespace platform::database::detail
