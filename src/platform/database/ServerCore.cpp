/*
 * Holds one JSON tree in memory behind mutex_, applies writes to it and turns what changed into
 * events for client observers and for streams. A client's write is normalized and built into nodes
 * before the lock is taken; under the lock it is checked, put in the journal, numbered and set in
 * the tree, and the old and new values are compared to find who must hear of it. Client callbacks
 * are posted to the main queue or held per client, while stream sinks are called directly under
 * the lock. What a method discards goes into a Graveyard declared before the lock, so it is
 * destroyed after the unlock. With a file attached, flush writes snapshots of the whole tree and
 * syncJournal covers the time between; fileMutex_ is taken before mutex_.
 */
#include "platform/database/ServerCore.hpp"

#include <algorithm>
#include <cmath>

#include "platform/database/DataSnapshot.hpp"
#include "platform/database/DatabaseTransport.hpp"
#include "platform/database/TreeValue.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/runtime/RunLoop.hpp"

#include <chrono>

namespace platform::database::detail {

using nlohmann::json;

namespace {

// The journal reaches the disk this long after a write at the latest: what a power cut may lose.
constexpr double kSyncDelaySeconds = 0.1;
// The whole tree is written this long after a change, and never more than 1/kCompactionPace of
// the time (a large tree is written less often, its journal growing longer meanwhile).
constexpr double kCompactionDelaySeconds = 1.0;
// The delay before the next tree write is this many times what the last one took: 0.2 s of writing
// gives 4 s, while anything under 0.05 s stays at kCompactionDelaySeconds.
constexpr double kCompactionPace = 20;
// Caps the doubling in flush: failed tree writes are tried again after 1, 2, 4, 8, 16 and then 30
// seconds, and a success starts the series over.
constexpr double kMaxRetryDelaySeconds = 30;

// Takes the time from the main run loop's clock, not from the system directly, and rounds down:
// 12.3456 s gives 12345 ms.
std::int64_t serverTimeMs() {
    double wall = runtime::RunLoop::main().clock()->wallTime();
    return static_cast<std::int64_t>(std::floor(wall * 1000.0));
}

// The stored tree as the tree keeps it, each part the database would refuse (a key, a value
// nested too deep) left out with a line in `leftOut`, rather than the whole file for one of them.
json normalizeStored(const json& in, std::int64_t now, const std::string& at, int depth,
                     std::vector<std::string>& leftOut) {
    // An object whose one key is ".sv" counts as a single value: it goes whole to normalizeValue
    // with the current time instead of being walked key by key.
    const bool serverValue = in.is_object() && in.size() == 1 && in.contains(".sv");
    // Below the depth limit each child is judged on its own, so one refusal costs that child
    // alone. Past it the recursion stops and the rest of the branch is judged as one piece.
    if (in.is_object() && !serverValue && depth <= kMaxTreeDepth) {
        json result = json::object();
        for (auto it = in.begin(); it != in.end(); ++it) {
            std::string where = at + "/" + it.key();
            if (auto why = keyError(it.key())) {
                leftOut.push_back(*why + " (at " + where + ")");
                continue;
            }
            json child = normalizeStored(it.value(), now, where, depth + 1, leftOut);
            // Null children are left out, and an object left with none becomes null itself, so
            // emptiness climbs: {"a":{}} comes back as null, not as an empty object.
            if (!child.is_null()) result[it.key()] = std::move(child);
        }
        return result.empty() ? json() : std::move(result);
    }
    json out;
    std::string error;
    if (normalizeValue(in, now, depth, out, error)) return out;
    leftOut.push_back(error + " (at " + (at.empty() ? "/" : at) + ")");
    return json();
}

// A value written over this large or larger is not freed on a thread that must not wait.
constexpr std::size_t kQuickValueBytes = 64u << 10;

}  // namespace

// Work posted to the file queues captures queueAccess_ and not this object, so the shared access
// block may outlive the core.
ServerCore::ServerCore(std::string name) : name_(std::move(name)) { queueAccess_->core = this; }

ServerCore::~ServerCore() {
    {
        // Work already running on a queue finishes first; later work finds no core.
        std::lock_guard lock(queueAccess_->mutex);
        queueAccess_->core = nullptr;
    }
    // No scheduled compaction can reach the core any more, so changes still waiting for one are
    // written here, before the members go away.
    flush();
}

std::uint64_t ServerCore::addClient() {
    std::lock_guard lock(mutex_);
    std::uint64_t id = nextClientId_++;
    // The subscript alone creates the entry. Client ids without one are ignored by set, observe
    // and readOnce.
    clients_[id];
    return id;
}

// Ends everything a client has. Its held tasks are dropped unrun and the abandon callbacks kept
// beside them are posted instead, so whoever waits on a held reply still gets an answer.
void ServerCore::removeClient(std::uint64_t clientId) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    auto client = clients_.find(clientId);
    if (client == clients_.end()) return;
    for (auto& task : client->second.heldTasks) grave.tasks.push_back(std::move(task));
    for (auto& abandon : client->second.heldAbandons)
        if (abandon) runtime::DispatchQueue::main().async(std::move(abandon));
    clients_.erase(client);
    for (auto it = observers_.begin(); it != observers_.end();) {
        if (it->second->clientId == clientId) {
            // Events already posted share this observer and test active just before calling back,
            // so clearing the flag silences them too.
            it->second->active = false;
            grave.observers.push_back(std::move(it->second));
            it = observers_.erase(it);
        } else {
            ++it;
        }
    }
}

// Routes one callback with mutex_ held: to the main queue, or into the client's held list. For a
// client that is gone the task is handed to the grave unrun, so what it captured is not destroyed
// under the lock.
void ServerCore::deliverLocked(std::uint64_t clientId, Task task, Graveyard& grave, Task abandon) {
    auto client = clients_.find(clientId);
    if (client == clients_.end()) {
        grave.tasks.push_back(std::move(task));
        return;
    }
    if (client->second.held) {
        client->second.heldTasks.push_back(std::move(task));
        // Pushed even when empty, so both lists stay the same length and an abandon has the index
        // of its task; removeClient therefore tests each one before posting it.
        client->second.heldAbandons.push_back(std::move(abandon));
    } else
        runtime::DispatchQueue::main().async(std::move(task));
}

void ServerCore::deliver(std::uint64_t clientId, Task task) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    deliverLocked(clientId, std::move(task), grave);
}

// A denial covers the location and all below it: with /a denied, /a/b is denied too, while / is
// not.
bool ServerCore::deniedLocked(const Path& path) const {
    for (const auto& denied : denied_)
        if (isPrefix(denied, path)) return true;
    return false;
}

// Takes the observer out of the map but leaves active set. emitLocked relies on this: the single
// event of a once observer is already on its way and must still find the observer active. Callers
// that want silence clear active themselves.
void ServerCore::retireLocked(const std::shared_ptr<Observer>& observer, Graveyard& grave) {
    auto it = observers_.find(observer->id);
    if (it == observers_.end()) return;
    grave.observers.push_back(std::move(it->second));
    observers_.erase(it);
}

void ServerCore::emitLocked(const std::shared_ptr<Observer>& observer, std::string key,
                            std::shared_ptr<const json> value, Graveyard& grave) {
    // fired is set under the lock as soon as the first event is handed over, so a once observer
    // gets one event even when a single write touches several children.
    if (!observer->active || observer->fired) return;
    // The order applies to the children inside a snapshot of the observed location. A child event
    // carries the child itself, so its snapshot gets an empty order.
    DataSnapshot snapshot(std::move(key), std::move(value),
                          observer->type == DataEventType::value ? observer->orderBy : Path{});
    deliverLocked(
        observer->clientId,
        [observer, snapshot = std::move(snapshot)] {
            // Tested again when the task runs, since the observer may have been removed between
            // the write and this moment.
            if (observer->active.load()) observer->callback(snapshot);
        },
        grave);
    if (observer->once) {
        observer->fired = true;
        retireLocked(observer, grave);
    }
}

// Uses no member of the core, which lets callers do this work before they take mutex_. A refusal
// is stored in the result rather than returned, so that applyLocked can report a denied path ahead
// of a bad value. Depth starts at the path's length: a value for /a/b begins at depth 2, so
// nesting is counted from the root.
ServerCore::Prepared ServerCore::prepare(Path path, json value, std::int64_t now) {
    Prepared write;
    write.path = std::move(path);
    write.normalized = std::move(value);
    if (!normalizeValueInPlace(write.normalized, now, static_cast<int>(write.path.size()), write.error)) return write;
    // A null value leaves node null, which the tree takes as a removal.
    if (!write.normalized.is_null()) write.node = TreeNode::fromJson(write.normalized);
    return write;
}

// Makes one prepared write for each key, the key being parsed as a path and joined to the
// location: key b/c in an update of /a becomes a write at /a/b/c. Errors travel in the result, and
// updateLocked reports them in order.
ServerCore::PreparedUpdate ServerCore::prepareUpdate(const Path& path, json children, std::int64_t now) {
    PreparedUpdate update;
    if (!children.is_object()) {
        update.error = DatabaseError{DatabaseError::Code::invalidValue, "an update of /" + joinPath(path) + " needs an object"};
        return update;
    }
    for (auto it = children.begin(); it != children.end(); ++it) {
        Path child;
        std::string error;
        if (!parsePath(it.key(), false, child, error)) {
            // The children before it are still checked first, in order.
            Prepared bad;
            bad.badPath = DatabaseError{DatabaseError::Code::invalidPath, error};
            update.children.push_back(std::move(bad));
            return update;
        }
        Path full = path;
        full.insert(full.end(), child.begin(), child.end());
        update.children.push_back(prepare(std::move(full), std::move(it.value()), now));
    }
    return update;
}

// The outcome reaches the client through done, by the same route as its events, so a held client
// has its replies held as well. For an unknown client nothing is written.
void ServerCore::set(std::uint64_t clientId, const Path& path, json value,
                     std::function<void(const std::optional<DatabaseError>&)> done) {
    Prepared write = prepare(path, std::move(value), serverTimeMs());
    Graveyard grave;
    std::lock_guard lock(mutex_);
    if (!clients_.count(clientId)) return;
    auto error = applyLocked(write, grave).error;
    if (done) {
        // The reply and its abandon both need the callback, so they share one object. At most one
        // of them runs: release posts the task and forgets the abandon, removeClient does the
        // reverse.
        auto shared = std::make_shared<std::function<void(const std::optional<DatabaseError>&)>>(std::move(done));
        deliverLocked(
            clientId, [shared, error = std::move(error)] { (*shared)(error); }, grave,
            [shared] { (*shared)(goneError()); });
    } else if (error) {
        // With no callback to tell, the log is the one place where a refusal shows.
        runtime::consoleLog("Database error -> ", error->message);
    }
}

// Encodes the journal record ahead of the lock, to keep that work out of it; journaled_ is atomic
// so it can be read here. Leaving the record empty is fine, because journalLocked then encodes the
// writes itself, as it also does when a file is attached in between.
void ServerCore::journalRecord(Prepared& write) const {
    if (journaled_.load() && write.error.empty() && !write.badPath)
        write.record = DatabaseFile::record({DatabaseFile::Write{write.path, write.normalized}});
}

// All children share one record. If any of them has failed its checks the update will be refused
// whole, so nothing is encoded.
void ServerCore::journalRecord(PreparedUpdate& update) const {
    if (!journaled_.load() || update.error || update.children.empty()) return;
    std::vector<DatabaseFile::Write> writes;
    for (const auto& child : update.children) {
        if (child.badPath || !child.error.empty()) return;
        writes.push_back(DatabaseFile::Write{child.path, child.normalized});
    }
    update.record = DatabaseFile::record(writes);
}

WriteResult ServerCore::apply(const Path& path, json value) {
    Prepared write = prepare(path, std::move(value), serverTimeMs());
    journalRecord(write);
    Graveyard grave;
    std::lock_guard lock(mutex_);
    return applyLocked(write, grave);
}

WriteResult ServerCore::update(const Path& path, json children) {
    PreparedUpdate update = prepareUpdate(path, std::move(children), serverTimeMs());
    journalRecord(update);
    Graveyard grave;
    std::lock_guard lock(mutex_);
    return updateLocked(path, update, grave);
}

// For callers that must not wait. An empty result means nothing was tried, because the lock was
// busy or the value being replaced is large; a result that holds an error means the write was
// judged and refused.
std::optional<WriteResult> ServerCore::applyIfQuick(const Path& path, json value) {
    Prepared write = prepare(path, std::move(value), serverTimeMs());
    Graveyard grave;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !smallAtLocked(path)) return std::nullopt;
    return applyLocked(write, grave);
}

std::optional<WriteResult> ServerCore::updateIfQuick(const Path& path, json children) {
    PreparedUpdate update = prepareUpdate(path, std::move(children), serverTimeMs());
    Graveyard grave;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    // A child with a bad path has no location to measure, and updateLocked will refuse the update
    // because of it anyway.
    for (const auto& child : update.children)
        if (!child.badPath && !smallAtLocked(child.path)) return std::nullopt;
    return updateLocked(path, update, grave);
}

// Measures the value about to be replaced, not the new one. The limit is 65536 bytes: 65535 still
// counts as small, 65536 does not.
bool ServerCore::smallAtLocked(const Path& path) const {
    NodeRef at = valueLocked(path).node();
    return !at || at->bytes() < kQuickValueBytes;
}

WriteResult ServerCore::updateLocked(const Path& path, PreparedUpdate& update, Graveyard& grave) {
    if (update.error) return {update.error};
    // Every child is checked before the first is written: an update applies whole or not at all.
    std::ptrdiff_t growth = 0;
    for (const auto& child : update.children) {
        if (child.badPath) return {child.badPath};
        if (deniedLocked(child.path))
            return {DatabaseError{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(child.path)}};
        if (!child.error.empty())
            return {DatabaseError{DatabaseError::Code::invalidValue, "cannot write /" + joinPath(child.path) + ": " + child.error}};
        // Sizes are added over the whole update, so one that removes 300 bytes and adds 200 counts
        // as -100 and passes even when the tree is full.
        growth += growthLocked(child.path, child.node);
    }
    if (auto full = treeFullLocked(growth)) return {full};
    std::vector<DatabaseFile::Write> writes;
    for (const auto& child : update.children) writes.push_back(DatabaseFile::Write{child.path, child.normalized});
    // An update with no children writes no journal record, yet it still gets a number and
    // succeeds.
    if (!writes.empty())
        if (auto refused = journalLocked(writes, update.record)) return {refused};
    // Drawn once the journal has accepted the update, so a refused one uses no number, and drawn
    // once, so all children share it.
    const WriteResult done{std::nullopt, numberLocked()};
    // Streams at or above the location hear the update as one patch, below it as puts.
    patchAt_ = &path;
    for (auto& child : update.children) writeLocked(child.path, std::move(child.node), grave);
    // Must be null again before any other write: while it is set, streamEventsLocked skips the
    // streams at or above that location.
    patchAt_ = nullptr;
    patchStreamsLocked(path, update);
    countSentLocked();
    return done;
}

// Runs after all children are written. The patch has the update's location relative to the stream
// and keys relative to the update: for a stream at / and an update of /a with key b/c, the path is
// a and the key is b/c.
void ServerCore::patchStreamsLocked(const Path& path, const PreparedUpdate& update) {
    if (update.children.empty()) return;
    bool streamsThere = false;
    for (const auto& [id, stream] : streams_) streamsThere = streamsThere || isPrefix(stream.path, path);
    if (!streamsThere) return;
    // One object of what each child holds now (null when removed), shared by every stream.
    tree_.freeze();
    std::vector<std::pair<std::string, NodeRef>> written;
    for (const auto& child : update.children) {
        // Read back from the tree, because the prepared nodes were moved into it by writeLocked.
        NodeRef now = valueLocked(child.path).node();
        written.emplace_back(joinPath(Path(child.path.begin() + static_cast<std::ptrdiff_t>(path.size()), child.path.end())),
                             now ? std::move(now) : TreeNode::leaf("null"));
    }
    NodeRef data = TreeNode::object(std::move(written));
    // Sinks run under mutex_ on the writer's thread, so the time one takes is time that other
    // callers wait.
    for (auto& [id, stream] : streams_) {
        if (!isPrefix(stream.path, path)) continue;
        stream.sink(StreamEvent{StreamEvent::Kind::patch,
                                Path(path.begin() + static_cast<std::ptrdiff_t>(stream.path.size()), path.end()), data, {},
                                count_});
    }
}

// Zero means no limit. A limit below the present size removes nothing; it just stops writes that
// would make the tree grow.
void ServerCore::setTreeLimit(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    treeLimit_ = bytes;
}

// Bytes the tree would gain from this write, negative when it shrinks: 40 bytes over a value of
// 100 give -60, and a removal gives minus the old size. Without a limit the old value is not
// looked up at all.
std::ptrdiff_t ServerCore::growthLocked(const Path& path, const NodeRef& node) const {
    if (!treeLimit_) return 0;
    NodeRef old = valueLocked(path).node();
    return static_cast<std::ptrdiff_t>(node ? node->bytes() : 0) - static_cast<std::ptrdiff_t>(old ? old->bytes() : 0);
}

std::optional<DatabaseError> ServerCore::treeFullLocked(std::ptrdiff_t growth) const {
    // A write that does not grow the tree passes even over the limit, so a full tree can still be
    // cut down. The sign is tested before the cast, which would turn a negative growth into a huge
    // number. With a limit of 1000 and 900 in use, 100 more fit and 101 do not.
    if (!treeLimit_ || growth <= 0 || tree_.bytes() + static_cast<std::size_t>(growth) <= treeLimit_) return std::nullopt;
    return DatabaseError{DatabaseError::Code::invalidValue,
                         "the database is full: it holds at most " + std::to_string(treeLimit_) + " bytes"};
}

// Everything that can refuse comes before the tree changes, and the journal comes last of all.
// Were a check to follow it, a refused write would already be in the journal and would come back
// at the next start.
WriteResult ServerCore::applyLocked(Prepared& write, Graveyard& grave) {
    if (deniedLocked(write.path))
        return {DatabaseError{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(write.path)}};
    if (!write.error.empty())
        return {DatabaseError{DatabaseError::Code::invalidValue, "cannot write /" + joinPath(write.path) + ": " + write.error}};
    if (auto full = treeFullLocked(growthLocked(write.path, write.node))) return {full};
    if (auto refused = journalLocked({DatabaseFile::Write{write.path, write.normalized}}, write.record)) return {refused};
    const WriteResult done{std::nullopt, numberLocked()};
    writeLocked(write.path, std::move(write.node), grave);
    countSentLocked();
    return done;
}

// The one place where a value enters the tree by path, shared by single writes, updates and the
// journal replay in attachFile. During the replay file_ is still null, so nothing is marked dirty
// or scheduled.
void ServerCore::writeLocked(const Path& path, NodeRef value, Graveyard& grave) {
    // What existed along the path before the write (child events of observers above it).
    std::vector<bool> oldExists;
    NodeRef old = tree_.set(path, std::move(value), oldExists);
    eventsForWriteLocked(path, TreeView(old), oldExists, grave);
    // The replaced value may be a large subtree, so it is handed to the grave to be freed after
    // the unlock.
    grave.values.push_back(std::move(old));
    if (file_) {
        dirty_ = true;
        // The first change after a tree write schedules the next one and later changes ride along.
        // While tree writes are failing, the retry delay takes the place of the usual one.
        if (!compactionScheduled_) scheduleCompactionLocked(retryDelay_ > 0 ? retryDelay_ : compactionDelay_);
    }
}

// Compares two whole versions of the observed location, for writes at or above it. From {a:1, b:2}
// to {b:3, c:4}, childAdded hears c, childChanged hears b with 3 and childRemoved hears a with its
// last value 1. Added and changed children follow the order of the new version, removed ones that
// of the old.
void ServerCore::childEventsLocked(const std::shared_ptr<Observer>& observer, const TreeView& oldNode,
                                   const TreeView& newNode, Graveyard& grave) {
    // Each is parsed once here when it is a leaf; a value that is not an object has no children.
    const TreeView before = oldNode.isObject() ? oldNode.opened() : TreeView();
    const TreeView after = newNode.isObject() ? newNode.opened() : TreeView();
    switch (observer->type) {
    case DataEventType::childAdded:
        for (auto& key : after.orderedKeys(observer->orderBy))
            if (!before.child(key).exists()) emitLocked(observer, key, after.child(key).toJson(), grave);
        break;
    case DataEventType::childChanged:
        for (auto& key : after.orderedKeys(observer->orderBy)) {
            TreeView old = before.child(key);
            TreeView now = after.child(key);
            if (old.exists() && !(old == now)) emitLocked(observer, key, now.toJson(), grave);
        }
        break;
    case DataEventType::childRemoved:
        for (auto& key : before.orderedKeys(observer->orderBy))
            if (!after.child(key).exists()) emitLocked(observer, key, before.child(key).toJson(), grave);
        break;
    case DataEventType::value:
        break;
    }
}

// Must run after the tree has changed: root is the new state, while oldValue holds just what stood
// at the written path. oldExists[n] tells whether the node n keys down that path existed before
// the write.
void ServerCore::eventsForWriteLocked(const Path& written, const TreeView& oldValue, const std::vector<bool>& oldExists,
                                      Graveyard& grave) {
    const TreeView root(tree_.root());
    const TreeView newValue = root.at(written);
    if (oldValue == newValue) return;  // nothing changed anywhere
    if (!streams_.empty()) streamEventsLocked(written, oldValue, newValue);

    std::vector<std::shared_ptr<Observer>> current;
    current.reserve(observers_.size());
    // A copy, since emitLocked takes a once observer out of observers_ while the loop below is
    // running.
    for (auto& [id, observer] : observers_) current.push_back(observer);

    for (const auto& observer : current) {
        if (!observer->active || observer->fired) continue;
        const Path& at = observer->path;
        if (isPrefix(written, at)) {
            // The write replaced the observed location or something above it.
            const TreeView before = oldValue.at(at, written.size());
            const TreeView after = root.at(at);
            if (observer->type == DataEventType::value) {
                // A write higher up may put back the same value at this location, so the two are
                // compared before anything is sent.
                if (!(before == after)) emitLocked(observer, lastKey(at), after.toJson(), grave);
            } else {
                childEventsLocked(observer, before, after, grave);
            }
        } else if (isPrefix(at, written)) {
            // The write changed something inside one child of the observed location.
            if (observer->type == DataEventType::value) {
                // Needs no comparison: the written value is known to differ, and it lies inside
                // this one.
                emitLocked(observer, lastKey(at), root.at(at).toJson(), grave);
                continue;
            }
            // For an observer at /a and a write to /a/b/c, the key is b, the child path is /a/b
            // and oldExists[2] tells whether /a/b was there before.
            const std::string& key = written[at.size()];
            Path childPath(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(at.size() + 1));
            bool existed = oldExists[at.size() + 1];
            const TreeView now = root.at(childPath);
            if (!existed && now.exists() && observer->type == DataEventType::childAdded) {
                emitLocked(observer, key, now.toJson(), grave);
            } else if (existed && now.exists() && observer->type == DataEventType::childChanged) {
                emitLocked(observer, key, now.toJson(), grave);
            } else if (existed && !now.exists() && observer->type == DataEventType::childRemoved) {
                // The child went away whole: it held only the path down to the written node.
                auto stored = oldValue.toJson();
                // Wraps the old value in the keys between the child and the written node,
                // innermost first. With an observer at /a and 5 removed at /a/b/c/d, the event for
                // b carries {"c":{"d":5}}.
                json old = stored ? *stored : json();
                for (std::size_t k = written.size(); k-- > at.size() + 1;) old = json{{written[k], std::move(old)}};
                emitLocked(observer, key, std::make_shared<const json>(std::move(old)), grave);
            }
        }
    }
}

// A stream above the write gets the new value with the path down to it: for a stream at /a and a
// write to /a/b/c, the path is b/c. A stream below the write gets its whole new value under an
// empty path, and then just if it differs.
void ServerCore::streamEventsLocked(const Path& written, const TreeView& oldValue, const TreeView& newValue) {
    // The streams get nodes of the tree as it is now: none of them may change from here on.
    tree_.freeze();
    const NodeRef now = newValue.node();
    for (auto& [id, stream] : streams_) {
        const Path& at = stream.path;
        if (patchAt_ && isPrefix(at, *patchAt_)) continue;  // it hears the whole update as one patch
        if (isPrefix(at, written)) {
            stream.sink(StreamEvent{StreamEvent::Kind::put,
                                    Path(written.begin() + static_cast<std::ptrdiff_t>(at.size()), written.end()), now, {},
                                    count_});
        } else if (isPrefix(written, at)) {
            // Both values start at the written path, so the keys shared with it are skipped: for a
            // write at /a and a stream at /a/b/c, b and c are looked up.
            const TreeView before = oldValue.at(at, written.size());
            const TreeView after = newValue.at(at, written.size());
            if (!(before == after)) stream.sink(StreamEvent{StreamEvent::Kind::put, {}, after.node(), {}, count_});
        }
    }
}

// The first event is a put of the whole current value. It is sent under the same lock that
// registers the stream, so no write can fall between the two. A denied path sets refused and
// returns 0, with nothing sent.
std::uint64_t ServerCore::openStream(const Path& path, StreamSink sink, std::optional<DatabaseError>& refused) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    if (deniedLocked(path)) {
        refused = DatabaseError{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(path)};
        return 0;
    }
    tree_.freeze();
    sink(StreamEvent{StreamEvent::Kind::put, {}, valueLocked(path).node(), {}, count_});
    std::uint64_t id = nextObserverId_++;
    streams_.emplace(id, Stream{path, std::move(sink)});
    return id;
}

void ServerCore::raiseCount(std::uint64_t atLeast) {
    std::lock_guard lock(mutex_);
    // Moves the count forward only; a lower number leaves it as it is.
    count_ = std::max(count_, atLeast);
    countSentLocked();
}

// Sends every open stream an event without data and returns the number it carries. Because this
// happens under the lock, the mark follows the events of all writes already applied and precedes
// those of later ones, so a caller can wait for it to come through.
std::uint64_t ServerCore::markStreams() {
    std::lock_guard lock(mutex_);
    const std::uint64_t number = numberLocked();
    for (auto& [id, stream] : streams_) stream.sink(StreamEvent{StreamEvent::Kind::mark, {}, nullptr, {}, number});
    countSentLocked();
    return number;
}

void ServerCore::closeStream(std::uint64_t id) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    auto it = streams_.find(id);
    if (it == streams_.end()) return;
    grave.sinks.push_back(std::move(it->second.sink));
    streams_.erase(it);
}

// Hands out a shared node instead of a copy, which keeps the locked part short. The tree is frozen
// first so that later writes leave that node alone.
std::optional<DatabaseError> ServerCore::read(const Path& path, NodeRef& out) {
    std::lock_guard lock(mutex_);
    if (deniedLocked(path))
        return DatabaseError{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(path)};
    tree_.freeze();
    out = valueLocked(path).node();
    return std::nullopt;
}

// What a new observer hears at once: a value observer gets the current value even when nothing is
// stored, a childAdded observer gets each existing child in its order, and the other two types
// wait for a change.
void ServerCore::initialEventsLocked(const std::shared_ptr<Observer>& observer, Graveyard& grave) {
    const TreeView at = valueLocked(observer->path);
    switch (observer->type) {
    case DataEventType::value:
        emitLocked(observer, lastKey(observer->path), at.toJson(), grave);
        break;
    case DataEventType::childAdded: {
        if (!at.isObject()) break;
        const TreeView open = at.opened();
        // Each child's snapshot holds its own copy, freed as soon as its event has run.
        for (auto& key : open.orderedKeys(observer->orderBy)) {
            // A once observer has fired after the first child, so the rest are not converted for
            // nothing.
            if (!observer->active || observer->fired) break;
            emitLocked(observer, key, open.child(key).toJson(), grave);
        }
        break;
    }
    case DataEventType::childChanged:
    case DataEventType::childRemoved:
        break;
    }
}

// Returns 0 when the client is unknown or the path is denied. Registration and the initial events
// share one lock, so a concurrent write is either part of the initial state or heard as a change,
// not both.
std::uint64_t ServerCore::observe(std::uint64_t clientId, const Path& path, const Path& orderBy, DataEventType type,
                                   bool once, SnapshotCallback callback, CancelCallback cancel) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    if (!clients_.count(clientId)) return 0;
    if (deniedLocked(path)) {
        if (cancel) {
            DatabaseError error{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(path)};
            deliverLocked(clientId, [cancel = std::move(cancel), error] { cancel(error); }, grave);
        }
        return 0;
    }
    auto observer = std::make_shared<Observer>();
    observer->id = nextObserverId_++;
    observer->clientId = clientId;
    observer->path = path;
    observer->orderBy = orderBy;
    observer->type = type;
    observer->once = once;
    observer->callback = std::move(callback);
    observer->cancel = std::move(cancel);
    // Must come before the initial events: a once observer is retired while they are sent, and
    // adding it afterwards would leave it in the map for good.
    observers_.emplace(observer->id, observer);
    initialEventsLocked(observer, grave);
    return observer->id;
}

// Registers no observer. The value is taken at the moment of the call, so a reply that is held and
// released later still shows the tree as it was then.
void ServerCore::readOnce(std::uint64_t clientId, const Path& path, const Path& orderBy, SnapshotCallback callback,
                          CancelCallback cancel) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    if (!clients_.count(clientId)) return;
    if (deniedLocked(path)) {
        if (cancel) {
            DatabaseError error{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(path)};
            deliverLocked(clientId, [cancel = std::move(cancel), error] { cancel(error); }, grave);
        }
        return;
    }
    DataSnapshot snapshot(lastKey(path), valueLocked(path).toJson(), orderBy);
    Task abandon;
    // Runs with an error in place of the callback if the client is removed while the reply is
    // held.
    if (cancel) abandon = [cancel = std::move(cancel)] { cancel(goneError()); };
    deliverLocked(
        clientId, [callback = std::move(callback), snapshot = std::move(snapshot)] { callback(snapshot); }, grave,
        std::move(abandon));
}

void ServerCore::removeObserver(std::uint64_t clientId, std::uint64_t handle) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    auto it = observers_.find(handle);
    // A handle works just for the client that owns it; another client's handle, or one of a once
    // observer that has already fired, is ignored.
    if (it == observers_.end() || it->second->clientId != clientId) return;
    // Its own reference, because retireLocked empties the map entry. It too goes to the grave
    // below, so the last reference is not let go under the lock.
    std::shared_ptr<Observer> observer = it->second;
    observer->active = false;
    retireLocked(observer, grave);
    grave.observers.push_back(std::move(observer));
}

// Matches the exact path, so the client's observers above or below it stay.
void ServerCore::removeObservers(std::uint64_t clientId, const Path& path) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    for (auto it = observers_.begin(); it != observers_.end();) {
        if (it->second->clientId == clientId && it->second->path == path) {
            it->second->active = false;
            grave.observers.push_back(std::move(it->second));
            it = observers_.erase(it);
        } else {
            ++it;
        }
    }
}

std::string ServerCore::nextAutoId() { return autoIds_.next(serverTimeMs()); }

// From here on the client's events and replies pile up until release, while writes go on being
// applied as usual.
void ServerCore::hold(std::uint64_t clientId) {
    std::lock_guard lock(mutex_);
    auto client = clients_.find(clientId);
    if (client != clients_.end()) client->second.held = true;
}

std::size_t ServerCore::heldCount(std::uint64_t clientId) const {
    std::lock_guard lock(mutex_);
    auto client = clients_.find(clientId);
    return client == clients_.end() ? 0 : client->second.heldTasks.size();
}

// Posts the held tasks in the order orderFor picks from their count; it is called with mutex_
// held. Indexes out of range or repeated are skipped and tasks not named are dropped unrun: with
// three held, the order 2, 0, 2, 7 posts the third and the first and drops the second.
void ServerCore::release(std::uint64_t clientId,
                         const std::function<std::vector<std::size_t>(std::size_t)>& orderFor) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    auto client = clients_.find(clientId);
    if (client == clients_.end()) return;
    std::vector<Task> held = std::move(client->second.heldTasks);
    client->second.heldTasks.clear();
    client->second.heldAbandons.clear();
    client->second.held = false;
    for (std::size_t index : orderFor(held.size())) {
        if (index < held.size() && held[index]) {
            runtime::DispatchQueue::main().async(std::move(held[index]));
            // A moved-from task is not sure to test as empty, and both the check for repeats and
            // the loop below depend on it.
            held[index] = nullptr;
        }
    }
    for (auto& task : held)
        if (task) grave.tasks.push_back(std::move(task));
}

// Discards what is held, running neither the tasks nor their abandons. The client stays held, so
// new deliveries go on piling up.
void ServerCore::dropHeld(std::uint64_t clientId) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    auto client = clients_.find(clientId);
    if (client == clients_.end()) return;
    grave.tasks = std::move(client->second.heldTasks);
    client->second.heldTasks.clear();
    client->second.heldAbandons.clear();
}

// Unlike read, this does not look at denied paths. The full copy for the caller is made after the
// lock is released.
json ServerCore::dump(const Path& path) const {
    std::shared_ptr<const json> at;
    {
        std::lock_guard lock(mutex_);
        at = valueLocked(path).toJson();
    }
    return at ? *at : json();
}

// Applies to what is already open as well: observers and streams at or below the path are
// cancelled and removed, while those above it stay.
void ServerCore::deny(const Path& path) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    denied_.push_back(path);
    DatabaseError error{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(path)};
    for (auto it = observers_.begin(); it != observers_.end();) {
        auto& observer = it->second;
        if (!isPrefix(path, observer->path)) {
            ++it;
            continue;
        }
        // Stops events already posted for this observer. The cancel task captures the callback and
        // not the observer, so it still runs.
        observer->active = false;
        if (observer->cancel)
            deliverLocked(observer->clientId, [cancel = observer->cancel, error] { cancel(error); }, grave);
        grave.observers.push_back(std::move(observer));
        it = observers_.erase(it);
    }
    for (auto it = streams_.begin(); it != streams_.end();) {
        if (!isPrefix(path, it->second.path)) {
            ++it;
            continue;
        }
        it->second.sink(StreamEvent{StreamEvent::Kind::cancel, {}, nullptr, error.message, count_});
        grave.sinks.push_back(std::move(it->second.sink));
        it = streams_.erase(it);
    }
}

std::size_t ServerCore::observerCount() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
}

std::size_t ServerCore::observerCount(std::uint64_t clientId) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (auto& [id, observer] : observers_) count += observer->clientId == clientId ? 1 : 0;
    return count;
}

// Loads the tree, replays the journal over it, starts the journal anew and only then sets file_.
// When the file cannot be used, the caller gets the problem if writes must be kept; otherwise the
// core goes on in memory and flush reports the problem later.
std::optional<std::string> ServerCore::attachFile(const std::filesystem::path& path, bool refuseUnkeptWrites) {
    auto file = std::make_unique<DatabaseFile>(path);
    bool compactNow = false;
    {
        // The same order as in flush, fileMutex_ first; taking the two the other way round could
        // deadlock against it.
        std::lock_guard fileLock(fileMutex_);
        Graveyard grave;
        std::lock_guard lock(mutex_);
        filePath_ = path;
        refuseUnkeptWrites_ = refuseUnkeptWrites;
        compactionDelay_ = kCompactionDelaySeconds;
        const std::int64_t now = serverTimeMs();
        DatabaseFile::Loaded loaded;
        std::string problem;
        bool usable = file->load(
            [&](json stored, std::vector<std::string>& leftOut) {
                json normalized = normalizeStored(stored, now, "", 0, leftOut);
                // Frees the parsed file before nodes are built from the normalized copy, so a
                // large tree is not in memory in three forms at once.
                stored = json();
                tree_.reset(normalized.is_null() ? nullptr : TreeNode::fromJson(normalized));
            },
            [&](const std::vector<DatabaseFile::Write>& writes) -> std::optional<std::string> {
                // What the service would refuse is left out, as it would have been refused.
                std::vector<Prepared> prepared;
                prepared.reserve(writes.size());
                for (const auto& write : writes) {
                    for (const auto& key : write.path)
                        if (auto why = keyError(key)) return *why + " (at /" + joinPath(write.path) + ")";
                    prepared.push_back(prepare(write.path, write.value, now));
                    if (!prepared.back().error.empty()) return prepared.back().error + " (at /" + joinPath(write.path) + ")";
                }
                // Reached when every write of the record has passed its checks, so a record with
                // one bad write leaves the tree untouched.
                for (auto& write : prepared) writeLocked(write.path, std::move(write.node), grave);
                return std::nullopt;
            },
            loaded, problem);
        std::string why;
        if (usable && !file->startJournal(why)) {
            usable = false;
            problem = path.string() + ": " + why;
        }
        if (!usable) {
            if (refuseUnkeptWrites) return problem;
            fileProblem_ = problem;
            runtime::consoleLog("Database file cannot be used, the tree is kept in memory only: ", problem);
            return std::nullopt;
        }
        file_ = std::move(file);
        journaled_.store(true);
        fileQueue_ = std::make_unique<runtime::SerialQueue>("database.file");
        syncQueue_ = std::make_unique<runtime::SerialQueue>("database.journal");
        // The tree file takes in what the journal held, and the journal starts afresh.
        compactNow = loaded.replayed > 0 || loaded.skipped > 0 || loaded.movedAside || loaded.treeTrimmed;
        // The replay ran without file_ and so marked nothing; without this, the flush below would
        // find nothing to write.
        dirty_ = compactNow;
    }
    // A disk still full does not stop the start: the segments stay until the tree is written
    // (tried again and again), reads are served, and a write the journal cannot take is
    // refused or kept as the policy says.
    if (compactNow) flush();
    return std::nullopt;
}

std::filesystem::path ServerCore::file() const {
    std::lock_guard lock(mutex_);
    return filePath_;
}

// Called before the tree changes. An empty result lets the write go ahead, whether it was
// journaled, there is no file, or the journal is suspended; an error means it must not be applied.
std::optional<DatabaseError> ServerCore::journalLocked(const std::vector<DatabaseFile::Write>& writes, const std::string& record) {
    if (!file_ || journalSuspended_) return std::nullopt;
    if (syncFailing_ && refuseUnkeptWrites_)
        return DatabaseError{DatabaseError::Code::storageFailed,
                             "the write was not kept: the database cannot put its journal on the disk"};
    std::string why;
    if (record.empty() ? file_->append(writes, why) : file_->append(record, why)) {
        if (appendFailing_) runtime::consoleLog("Database file: its journal takes writes again: ", filePath_.string());
        appendFailing_ = false;
        // One sync serves all writes made within the delay, so a burst does not cost a disk sync
        // for each of them.
        if (!syncScheduled_) {
            syncScheduled_ = true;
            syncQueue_->asyncAfter(kSyncDelaySeconds, [access = queueAccess_] {
                onCore(access, [](ServerCore& core) { core.syncJournal(); });
            });
        }
        return std::nullopt;
    }
    if (refuseUnkeptWrites_) {
        if (!appendFailing_)
            runtime::consoleLog(
                "Database file: its journal cannot take writes (" + why + "), they are refused until it can: ",
                filePath_.string());
        appendFailing_ = true;
        return DatabaseError{DatabaseError::Code::storageFailed,
                             "the write was not kept: the database cannot store it (" + why + ")"};
    }
    // The process's own store: the write applies and waits in memory for the whole tree to be
    // written, tried until it can be.
    runtime::consoleLog("Database file: a write cannot be kept (" + why +
                            "); the tree stays in memory, its file tried again until it can be written: ",
                        filePath_.string());
    appendFailing_ = true;
    // Once a write is missing from the journal, later ones are kept out too: replaying them over
    // the gap would build a tree that never existed.
    journalSuspended_ = true;
    // Only a later cut can contain this write. If cuts_ is 4, a tree write under way with cut 4
    // does not end the suspension, but one with cut 5 does.
    suspendedAt_ = cuts_;
    return std::nullopt;
}

// Needs an attached file, since the queue is created with it. flush clears the flag, so at most
// one compaction is pending.
void ServerCore::scheduleCompactionLocked(double delaySeconds) {
    compactionScheduled_ = true;
    fileQueue_->asyncAfter(delaySeconds, [access = queueAccess_] {
        onCore(access, [](ServerCore& core) { core.flush(); });
    });
}

void ServerCore::syncJournal() {
    {
        std::lock_guard lock(mutex_);
        // Cleared before the sync and not after it, so a write appended while the disk is busy
        // schedules a sync of its own.
        syncScheduled_ = false;
    }
    std::string why;
    // Done without mutex_, so a slow disk does not hold up reads and writes.
    if (file_->sync(why)) return;
    std::lock_guard lock(mutex_);
    journalUnsyncedLocked(why);
}

// After a failed sync the journal alone cannot vouch for its writes, so the tree is marked dirty
// and written whole. retryDelay_ is 0 unless tree writes are failing too, so this normally starts
// at once.
void ServerCore::journalUnsyncedLocked(const std::string& why) {
    if (!syncFailing_)
        runtime::consoleLog("Database file: " + why +
                                (refuseUnkeptWrites_ ? "; writes are refused until the whole tree is written: "
                                                     : "; the whole tree is written again: "),
                            filePath_.string());
    syncFailing_ = true;
    syncFailedAt_ = cuts_;
    dirty_ = true;
    if (!compactionScheduled_) scheduleCompactionLocked(retryDelay_);
}

void ServerCore::useDiskSync(DatabaseFile::DiskSync sync) {
    std::lock_guard lock(mutex_);
    if (file_) file_->useDiskSync(std::move(sync));
}

// Holds fileMutex_ throughout, so tree writes do not overlap, but takes mutex_ just to snapshot
// and to record the outcome. Returns true when the tree file is up to date and the journal synced,
// and also when no file was ever attached.
bool ServerCore::flush(std::string* problem) {
    std::lock_guard fileLock(fileMutex_);
    NodeRef tree;
    std::string text;
    std::uint64_t upTo = 0;
    std::uint64_t cut = 0;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        compactionScheduled_ = false;
        if (!file_) {
            if (problem) *problem = fileProblem_;
            return fileProblem_.empty();
        }
        if (dirty_) {
            // A snapshot: its text is written after the lock, while writes go on.
            tree = tree_.snapshot();
            // The journal is cut under the same lock as the snapshot, so the text holds exactly
            // the writes made before the cut and those after it remain the journal's.
            upTo = file_->cut();
            cut = ++cuts_;
            dirty_ = false;
            changed = true;
        }
    }
    std::string why;
    auto started = std::chrono::steady_clock::now();
    if (changed) {
        text = tree ? tree->jsonText() : std::string("{}");
        tree = nullptr;
    }
    bool written = !changed || file_->write(text, upTo, why);
    text = std::string();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Writes made after the cut are in the journal alone and need a sync of their own. It is
    // skipped when the tree write failed, which keeps that failure's reason in why.
    const bool synced = !written || !file_->unsynced() || file_->sync(why);

    std::lock_guard lock(mutex_);
    if (!synced) {
        journalUnsyncedLocked(why);
        written = false;
    }
    if (written) {
        if (changed) compactionDelay_ = std::max(kCompactionDelaySeconds, kCompactionPace * took);
        retryDelay_ = 0;
        bool recovered = flushFailing_;
        flushFailing_ = false;
        // A sync that fails during this very write records the same cut, say 5, and 5 > 5 is
        // false, so the flag stays until a tree with cut 6 is on the disk.
        if (syncFailing_ && changed && cut > syncFailedAt_) {
            // The tree file holds every write the unsynced journal held, and it is on the disk.
            syncFailing_ = false;
            recovered = true;
        }
        if (journalSuspended_ && changed && cut > suspendedAt_) {
            // The file holds every write up to the cut; those made since wait for the next
            // compaction (dirty_), and the journal goes on from here.
            journalSuspended_ = false;
            appendFailing_ = false;
            recovered = true;
        }
        if (recovered) runtime::consoleLog("Database file written again: ", filePath_.string());
        return true;
    }
    // The snapshot did not reach the file, so its changes count as unwritten again.
    if (changed) dirty_ = true;
    if (!flushFailing_)
        runtime::consoleLog("Database file cannot be written (" + why + "), tried again later: ", filePath_.string());
    flushFailing_ = true;
    retryDelay_ = retryDelay_ > 0 ? std::min(retryDelay_ * 2, kMaxRetryDelaySeconds) : kCompactionDelaySeconds;
    // A write made in the meantime may already have scheduled a compaction; a second one is not
    // added.
    if (!compactionScheduled_ && dirty_) scheduleCompactionLocked(retryDelay_);
    if (problem) {
        *problem = "the database file " + filePath_.string() + " could not be written (" + why + ")";
        // Said just while the journal takes writes; once suspended, it lacks those that are in
        // memory alone.
        if (!journalSuspended_) *problem += "; its journal keeps every write for the next start";
    }
    return false;
}

}  // namespace platform::database::detail
