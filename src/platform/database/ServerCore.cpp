#include "platform/database/ServerCore.hpp"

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

const nlohmann::json kNull;
// The journal reaches the disk this long after a write at the latest: what a power cut may lose.
constexpr double kSyncDelaySeconds = 0.1;
// The whole tree is written this long after a change, and never more than 1/kCompactionPace of
// the time (a large tree is written less often, its journal growing longer meanwhile).
constexpr double kCompactionDelaySeconds = 1.0;
constexpr double kCompactionPace = 20;
constexpr double kMaxRetryDelaySeconds = 30;

std::int64_t serverTimeMs() {
    double wall = runtime::RunLoop::main().clock()->wallTime();
    return static_cast<std::int64_t>(std::floor(wall * 1000.0));
}

// The stored tree as the tree keeps it, each part the database would refuse (a key, a value
// nested too deep) left out with a line in `leftOut`, rather than the whole file for one of them.
json normalizeStored(const json& in, std::int64_t now, const std::string& at, int depth,
                     std::vector<std::string>& leftOut) {
    const bool serverValue = in.is_object() && in.size() == 1 && in.contains(".sv");
    if (in.is_object() && !serverValue && depth <= kMaxTreeDepth) {
        json result = json::object();
        for (auto it = in.begin(); it != in.end(); ++it) {
            std::string where = at + "/" + it.key();
            if (auto why = keyError(it.key())) {
                leftOut.push_back(*why + " (at " + where + ")");
                continue;
            }
            json child = normalizeStored(it.value(), now, where, depth + 1, leftOut);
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

// About the size of the value as JSON text, without writing it.
std::size_t approximateBytes(const json& value) {
    switch (value.type()) {
    case json::value_t::object: {
        std::size_t bytes = 2;
        for (auto it = value.begin(); it != value.end(); ++it) bytes += it.key().size() + 4 + approximateBytes(it.value());
        return bytes;
    }
    case json::value_t::array: {
        std::size_t bytes = 2;
        for (const auto& element : value) bytes += approximateBytes(element) + 1;
        return bytes;
    }
    case json::value_t::string:
        return value.get_ref<const std::string&>().size() + 2;
    case json::value_t::number_float:
        return 17;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return 10;
    default:
        return 5;
    }
}

bool sameValue(const json* a, const json* b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

}  // namespace

ServerCore::ServerCore(std::string name) : name_(std::move(name)) {}

ServerCore::~ServerCore() { flush(); }

std::uint64_t ServerCore::addClient() {
    std::lock_guard lock(mutex_);
    std::uint64_t id = nextClientId_++;
    clients_[id];
    return id;
}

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
            it->second->active = false;
            grave.observers.push_back(std::move(it->second));
            it = observers_.erase(it);
        } else {
            ++it;
        }
    }
}

void ServerCore::deliverLocked(std::uint64_t clientId, Task task, Graveyard& grave, Task abandon) {
    auto client = clients_.find(clientId);
    if (client == clients_.end()) {
        grave.tasks.push_back(std::move(task));
        return;
    }
    if (client->second.held) {
        client->second.heldTasks.push_back(std::move(task));
        client->second.heldAbandons.push_back(std::move(abandon));
    } else
        runtime::DispatchQueue::main().async(std::move(task));
}

void ServerCore::deliver(std::uint64_t clientId, Task task) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    deliverLocked(clientId, std::move(task), grave);
}

bool ServerCore::deniedLocked(const Path& path) const {
    for (const auto& denied : denied_)
        if (isPrefix(denied, path)) return true;
    return false;
}

void ServerCore::retireLocked(const std::shared_ptr<Observer>& observer, Graveyard& grave) {
    auto it = observers_.find(observer->id);
    if (it == observers_.end()) return;
    grave.observers.push_back(std::move(it->second));
    observers_.erase(it);
}

void ServerCore::emitLocked(const std::shared_ptr<Observer>& observer, std::string key, const json* value,
                            Graveyard& grave) {
    if (!observer->active || observer->fired) return;
    std::shared_ptr<const json> data = value ? std::make_shared<const json>(*value) : nullptr;
    DataSnapshot snapshot(std::move(key), std::move(data),
                          observer->type == DataEventType::value ? observer->orderBy : Path{});
    deliverLocked(
        observer->clientId,
        [observer, snapshot = std::move(snapshot)] {
            if (observer->active.load()) observer->callback(snapshot);
        },
        grave);
    if (observer->once) {
        observer->fired = true;
        retireLocked(observer, grave);
    }
}

void ServerCore::set(std::uint64_t clientId, const Path& path, const json& value,
                     std::function<void(const std::optional<DatabaseError>&)> done) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    if (!clients_.count(clientId)) return;
    auto error = applyLocked(path, value, grave);
    if (done) {
        auto shared = std::make_shared<std::function<void(const std::optional<DatabaseError>&)>>(std::move(done));
        deliverLocked(
            clientId, [shared, error = std::move(error)] { (*shared)(error); }, grave,
            [shared] { (*shared)(goneError()); });
    } else if (error) {
        runtime::consoleLog("Database error -> ", error->message);
    }
}

std::optional<DatabaseError> ServerCore::apply(const Path& path, const json& value) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    return applyLocked(path, value, grave);
}

std::optional<DatabaseError> ServerCore::update(const Path& path, const json& children) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    return updateLocked(path, children, grave);
}

std::optional<std::optional<DatabaseError>> ServerCore::applyIfQuick(const Path& path, const json& value) {
    Graveyard grave;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !smallAtLocked(path)) return std::nullopt;
    return applyLocked(path, value, grave);
}

std::optional<std::optional<DatabaseError>> ServerCore::updateIfQuick(const Path& path, const json& children) {
    Graveyard grave;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    if (children.is_object()) {
        for (auto it = children.begin(); it != children.end(); ++it) {
            Path child;
            std::string error;
            if (!parsePath(it.key(), false, child, error)) continue;  // refused below, quickly
            Path full = path;
            full.insert(full.end(), child.begin(), child.end());
            if (!smallAtLocked(full)) return std::nullopt;
        }
    }
    return updateLocked(path, children, grave);
}

bool ServerCore::smallAtLocked(const Path& path) const {
    const json* at = find(tree_, path);
    if (!at) return true;
    // Looks at no more than `budget` nodes, however large the value is.
    std::size_t budget = 1024;
    auto few = [&budget](const json& value, auto& self) -> bool {
        if (budget == 0) return false;
        --budget;
        if (value.is_structured())
            for (const auto& child : value)
                if (!self(child, self)) return false;
        return true;
    };
    return few(*at, few);
}

std::optional<DatabaseError> ServerCore::updateLocked(const Path& path, const json& children, Graveyard& grave) {
    if (!children.is_object())
        return DatabaseError{DatabaseError::Code::invalidValue, "an update of /" + joinPath(path) + " needs an object"};
    // Every child is checked before the first is written: an update applies whole or not at all.
    std::vector<Path> targets;
    std::vector<json> values;
    std::ptrdiff_t growth = 0;
    for (auto it = children.begin(); it != children.end(); ++it) {
        Path child;
        std::string error;
        if (!parsePath(it.key(), false, child, error))
            return DatabaseError{DatabaseError::Code::invalidPath, error};
        Path full = path;
        full.insert(full.end(), child.begin(), child.end());
        if (deniedLocked(full))
            return DatabaseError{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(full)};
        json normalized;
        if (!normalizeValue(it.value(), serverTimeMs(), static_cast<int>(full.size()), normalized, error))
            return DatabaseError{DatabaseError::Code::invalidValue, "cannot write /" + joinPath(full) + ": " + error};
        growth += growthLocked(full, normalized);
        targets.push_back(std::move(full));
        values.push_back(std::move(normalized));
    }
    if (auto full = treeFullLocked(growth)) return full;
    if (targets.empty()) return std::nullopt;
    std::vector<DatabaseFile::Write> writes;
    for (std::size_t i = 0; i < targets.size(); ++i) writes.push_back(DatabaseFile::Write{targets[i], values[i]});
    if (auto refused = journalLocked(writes)) return refused;
    // Streams at or above the location hear the update as one patch, below it as puts.
    patchAt_ = &path;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::ptrdiff_t childGrowth = growthLocked(targets[i], values[i]);  // after the children before it
        writeLocked(targets[i], std::move(values[i]), childGrowth, grave);
    }
    patchAt_ = nullptr;
    for (auto& [id, stream] : streams_) {
        if (!isPrefix(stream.path, path)) continue;
        json data = json::object();
        for (const auto& target : targets) {
            const json* now = find(tree_, target);
            data[joinPath(Path(target.begin() + static_cast<std::ptrdiff_t>(path.size()), target.end()))] = now ? *now : json();
        }
        stream.sink(StreamEvent{StreamEvent::Kind::patch,
                                Path(path.begin() + static_cast<std::ptrdiff_t>(stream.path.size()), path.end()), std::move(data)});
    }
    return std::nullopt;
}

void ServerCore::setTreeLimit(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    treeLimit_ = bytes;
    treeBytes_ = approximateBytes(tree_);
}

std::ptrdiff_t ServerCore::growthLocked(const Path& path, const json& normalized) const {
    if (!treeLimit_) return 0;
    const json* old = find(tree_, path);
    return static_cast<std::ptrdiff_t>(approximateBytes(normalized)) - static_cast<std::ptrdiff_t>(old ? approximateBytes(*old) : 0);
}

std::optional<DatabaseError> ServerCore::treeFullLocked(std::ptrdiff_t growth) const {
    if (!treeLimit_ || growth <= 0 || treeBytes_ + static_cast<std::size_t>(growth) <= treeLimit_) return std::nullopt;
    return DatabaseError{DatabaseError::Code::invalidValue,
                         "the database is full: it holds at most " + std::to_string(treeLimit_) + " bytes"};
}

std::optional<DatabaseError> ServerCore::applyLocked(const Path& path, const json& value, Graveyard& grave) {
    if (deniedLocked(path))
        return DatabaseError{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(path)};
    json normalized;
    std::string error;
    if (!normalizeValue(value, serverTimeMs(), static_cast<int>(path.size()), normalized, error))
        return DatabaseError{DatabaseError::Code::invalidValue, "cannot write /" + joinPath(path) + ": " + error};
    const std::ptrdiff_t growth = growthLocked(path, normalized);
    if (auto full = treeFullLocked(growth)) return full;
    if (auto refused = journalLocked({DatabaseFile::Write{path, normalized}})) return refused;
    writeLocked(path, std::move(normalized), growth, grave);
    return std::nullopt;
}

void ServerCore::writeLocked(const Path& path, json normalized, std::ptrdiff_t growth, Graveyard& grave) {
    json oldValue;
    // What existed along the path before the write (child events of observers above it).
    std::vector<bool> oldExists(path.size() + 1, false);
    {
        const json* at = tree_.is_null() ? nullptr : &tree_;
        oldExists[0] = at != nullptr;
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (at && at->is_object()) {
                auto it = at->find(path[i]);
                at = (it == at->end() || it->is_null()) ? nullptr : &*it;
            } else {
                at = nullptr;
            }
            oldExists[i + 1] = at != nullptr;
        }
    }

    if (path.empty()) {
        oldValue = std::move(tree_);
        tree_ = std::move(normalized);
    } else if (normalized.is_null()) {
        std::vector<json*> chain{&tree_};
        json* at = &tree_;
        bool found = true;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            if (!at->is_object()) {
                found = false;
                break;
            }
            auto it = at->find(path[i]);
            if (it == at->end()) {
                found = false;
                break;
            }
            at = &*it;
            chain.push_back(at);
        }
        if (found && at->is_object()) {
            auto it = at->find(path.back());
            if (it != at->end()) {
                oldValue = std::move(*it);
                at->erase(it);
                // Nodes left empty do not exist: prune them upwards.
                for (std::size_t i = chain.size(); i-- > 0;) {
                    if (!chain[i]->is_object() || !chain[i]->empty()) break;
                    if (i == 0)
                        tree_ = nullptr;
                    else
                        chain[i - 1]->erase(path[i - 1]);
                }
            }
        }
    } else {
        json* at = &tree_;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            if (!at->is_object()) *at = json::object();
            at = &(*at)[path[i]];
        }
        if (!at->is_object()) *at = json::object();
        json& slot = (*at)[path.back()];
        oldValue = std::move(slot);
        slot = std::move(normalized);
    }

    if (treeLimit_)
        treeBytes_ = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(treeBytes_) + growth));
    eventsForWriteLocked(path, oldValue, oldExists, grave);
    if (file_) {
        dirty_ = true;
        if (!compactionScheduled_) scheduleCompactionLocked(retryDelay_ > 0 ? retryDelay_ : compactionDelay_);
    }
}

void ServerCore::childEventsLocked(const std::shared_ptr<Observer>& observer, const json* oldNode, const json* newNode,
                                   Graveyard& grave) {
    const json& before = oldNode && oldNode->is_object() ? *oldNode : emptyObject();
    const json& after = newNode && newNode->is_object() ? *newNode : emptyObject();
    switch (observer->type) {
    case DataEventType::childAdded:
        for (auto& key : orderedKeys(after, observer->orderBy))
            if (!before.contains(key)) emitLocked(observer, key, &after.at(key), grave);
        break;
    case DataEventType::childChanged:
        for (auto& key : orderedKeys(after, observer->orderBy)) {
            auto old = before.find(key);
            if (old != before.end() && *old != after.at(key)) emitLocked(observer, key, &after.at(key), grave);
        }
        break;
    case DataEventType::childRemoved:
        for (auto& key : orderedKeys(before, observer->orderBy))
            if (!after.contains(key)) emitLocked(observer, key, &before.at(key), grave);
        break;
    case DataEventType::value:
        break;
    }
}

void ServerCore::eventsForWriteLocked(const Path& written, const json& oldValue, const std::vector<bool>& oldExists,
                                      Graveyard& grave) {
    const json* newAtWritten = find(tree_, written);
    const json* oldAtWritten = oldValue.is_null() ? nullptr : &oldValue;
    if (sameValue(oldAtWritten, newAtWritten)) return;  // nothing changed anywhere
    if (!streams_.empty()) streamEventsLocked(written, oldValue);

    std::vector<std::shared_ptr<Observer>> current;
    current.reserve(observers_.size());
    for (auto& [id, observer] : observers_) current.push_back(observer);

    for (const auto& observer : current) {
        if (!observer->active || observer->fired) continue;
        const Path& at = observer->path;
        if (isPrefix(written, at)) {
            // The write replaced the observed location or something above it.
            const json* before = find(oldValue, at, written.size());
            const json* after = find(tree_, at);
            if (observer->type == DataEventType::value) {
                if (!sameValue(before, after)) emitLocked(observer, lastKey(at), after, grave);
            } else {
                childEventsLocked(observer, before, after, grave);
            }
        } else if (isPrefix(at, written)) {
            // The write changed something inside one child of the observed location.
            if (observer->type == DataEventType::value) {
                emitLocked(observer, lastKey(at), find(tree_, at), grave);
                continue;
            }
            const std::string& key = written[at.size()];
            Path childPath(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(at.size() + 1));
            bool existed = oldExists[at.size() + 1];
            const json* now = find(tree_, childPath);
            if (!existed && now && observer->type == DataEventType::childAdded) {
                emitLocked(observer, key, now, grave);
            } else if (existed && now && observer->type == DataEventType::childChanged) {
                emitLocked(observer, key, now, grave);
            } else if (existed && !now && observer->type == DataEventType::childRemoved) {
                // The child went away whole: it held only the path down to the written node.
                json old = oldValue;
                for (std::size_t k = written.size(); k-- > at.size() + 1;) old = json{{written[k], std::move(old)}};
                emitLocked(observer, key, &old, grave);
            }
        }
    }
}

void ServerCore::streamEventsLocked(const Path& written, const json& oldValue) {
    const json* now = find(tree_, written);
    for (auto& [id, stream] : streams_) {
        const Path& at = stream.path;
        if (patchAt_ && isPrefix(at, *patchAt_)) continue;  // it hears the whole update as one patch
        if (isPrefix(at, written)) {
            StreamEvent event{StreamEvent::Kind::put, Path(written.begin() + static_cast<std::ptrdiff_t>(at.size()), written.end()),
                              {}, now ? now : &kNull};
            stream.sink(std::move(event));
        } else if (isPrefix(written, at)) {
            const json* before = find(oldValue, at, written.size());
            const json* after = find(tree_, at);
            if (!sameValue(before, after)) stream.sink(StreamEvent{StreamEvent::Kind::put, {}, {}, after ? after : &kNull});
        }
    }
}

std::uint64_t ServerCore::openStream(const Path& path, StreamSink sink, std::optional<DatabaseError>& refused) {
    std::lock_guard lock(mutex_);
    if (deniedLocked(path)) {
        refused = DatabaseError{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(path)};
        return 0;
    }
    const json* at = find(tree_, path);
    sink(StreamEvent{StreamEvent::Kind::put, {}, {}, at ? at : &kNull});
    std::uint64_t id = nextObserverId_++;
    streams_.emplace(id, Stream{path, std::move(sink)});
    return id;
}

void ServerCore::closeStream(std::uint64_t id) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    auto it = streams_.find(id);
    if (it == streams_.end()) return;
    grave.sinks.push_back(std::move(it->second.sink));
    streams_.erase(it);
}

std::optional<DatabaseError> ServerCore::read(const Path& path, json& out) const {
    std::lock_guard lock(mutex_);
    if (deniedLocked(path))
        return DatabaseError{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(path)};
    const json* at = find(tree_, path);
    out = at ? *at : json();
    return std::nullopt;
}

void ServerCore::initialEventsLocked(const std::shared_ptr<Observer>& observer, Graveyard& grave) {
    const json* at = find(tree_, observer->path);
    switch (observer->type) {
    case DataEventType::value:
        emitLocked(observer, lastKey(observer->path), at, grave);
        break;
    case DataEventType::childAdded: {
        if (!at || !at->is_object()) break;
        // Each child's snapshot holds its own copy, freed as soon as its event has run.
        for (auto& key : orderedKeys(*at, observer->orderBy)) {
            if (!observer->active || observer->fired) break;
            emitLocked(observer, key, &at->at(key), grave);
        }
        break;
    }
    case DataEventType::childChanged:
    case DataEventType::childRemoved:
        break;
    }
}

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
    observers_.emplace(observer->id, observer);
    initialEventsLocked(observer, grave);
    return observer->id;
}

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
    const json* at = find(tree_, path);
    DataSnapshot snapshot(lastKey(path), at ? std::make_shared<const json>(*at) : nullptr, orderBy);
    Task abandon;
    if (cancel) abandon = [cancel = std::move(cancel)] { cancel(goneError()); };
    deliverLocked(
        clientId, [callback = std::move(callback), snapshot = std::move(snapshot)] { callback(snapshot); }, grave,
        std::move(abandon));
}

void ServerCore::removeObserver(std::uint64_t clientId, std::uint64_t handle) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    auto it = observers_.find(handle);
    if (it == observers_.end() || it->second->clientId != clientId) return;
    std::shared_ptr<Observer> observer = it->second;
    observer->active = false;
    retireLocked(observer, grave);
    grave.observers.push_back(std::move(observer));
}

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
            held[index] = nullptr;
        }
    }
    for (auto& task : held)
        if (task) grave.tasks.push_back(std::move(task));
}

void ServerCore::dropHeld(std::uint64_t clientId) {
    Graveyard grave;
    std::lock_guard lock(mutex_);
    auto client = clients_.find(clientId);
    if (client == clients_.end()) return;
    grave.tasks = std::move(client->second.heldTasks);
    client->second.heldTasks.clear();
    client->second.heldAbandons.clear();
}

json ServerCore::dump(const Path& path) const {
    std::lock_guard lock(mutex_);
    const json* at = find(tree_, path);
    return at ? *at : json();
}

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
        it->second.sink(StreamEvent{StreamEvent::Kind::cancel, {}, error.message});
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

std::optional<std::string> ServerCore::attachFile(const std::filesystem::path& path, bool refuseUnkeptWrites) {
    auto file = std::make_unique<DatabaseFile>(path);
    bool compactNow = false;
    {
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
            [&](json stored, std::vector<std::string>& leftOut) { tree_ = normalizeStored(stored, now, "", 0, leftOut); },
            [&](const std::vector<DatabaseFile::Write>& writes) -> std::optional<std::string> {
                // What the service would refuse is left out, as it would have been refused.
                std::vector<json> values(writes.size());
                for (std::size_t i = 0; i < writes.size(); ++i) {
                    std::string error;
                    for (const auto& key : writes[i].path)
                        if (auto why = keyError(key)) return *why + " (at /" + joinPath(writes[i].path) + ")";
                    if (!normalizeValue(writes[i].value, now, static_cast<int>(writes[i].path.size()), values[i], error))
                        return error + " (at /" + joinPath(writes[i].path) + ")";
                }
                for (std::size_t i = 0; i < writes.size(); ++i) {
                    const std::ptrdiff_t growth = growthLocked(writes[i].path, values[i]);
                    writeLocked(writes[i].path, std::move(values[i]), growth, grave);
                }
                return std::nullopt;
            },
            loaded, problem);
        if (treeLimit_) treeBytes_ = approximateBytes(tree_);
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
        fileQueue_ = std::make_unique<runtime::SerialQueue>("database.file");
        syncQueue_ = std::make_unique<runtime::SerialQueue>("database.journal");
        // The tree file takes in what the journal held, and the journal starts afresh.
        compactNow = loaded.replayed > 0 || loaded.skipped > 0 || loaded.movedAside || loaded.treeTrimmed;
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

std::optional<DatabaseError> ServerCore::journalLocked(const std::vector<DatabaseFile::Write>& writes) {
    if (!file_ || journalSuspended_) return std::nullopt;
    if (syncFailing_ && refuseUnkeptWrites_)
        return DatabaseError{DatabaseError::Code::storageFailed,
                             "the write was not kept: the database cannot put its journal on the disk"};
    std::string why;
    if (file_->append(writes, why)) {
        if (appendFailing_) runtime::consoleLog("Database file: its journal takes writes again: ", filePath_.string());
        appendFailing_ = false;
        if (!syncScheduled_) {
            syncScheduled_ = true;
            syncQueue_->asyncAfter(kSyncDelaySeconds, [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->syncJournal();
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
    journalSuspended_ = true;
    suspendedAt_ = cuts_;
    return std::nullopt;
}

void ServerCore::scheduleCompactionLocked(double delaySeconds) {
    compactionScheduled_ = true;
    fileQueue_->asyncAfter(delaySeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->flush();
    });
}

void ServerCore::syncJournal() {
    {
        std::lock_guard lock(mutex_);
        syncScheduled_ = false;
    }
    std::string why;
    if (file_->sync(why)) return;
    std::lock_guard lock(mutex_);
    journalUnsyncedLocked(why);
}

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

bool ServerCore::flush(std::string* problem) {
    std::lock_guard fileLock(fileMutex_);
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
            // Text that is not UTF-8 is written as U+FFFD instead of failing the whole file.
            text = tree_.is_null() ? std::string("{}") : tree_.dump(-1, ' ', false, json::error_handler_t::replace);
            upTo = file_->cut();
            cut = ++cuts_;
            dirty_ = false;
            changed = true;
        }
    }
    std::string why;
    auto started = std::chrono::steady_clock::now();
    bool written = !changed || file_->write(text, upTo, why);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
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
    if (changed) dirty_ = true;
    if (!flushFailing_)
        runtime::consoleLog("Database file cannot be written (" + why + "), tried again later: ", filePath_.string());
    flushFailing_ = true;
    retryDelay_ = retryDelay_ > 0 ? std::min(retryDelay_ * 2, kMaxRetryDelaySeconds) : kCompactionDelaySeconds;
    if (!compactionScheduled_ && dirty_) scheduleCompactionLocked(retryDelay_);
    if (problem) {
        *problem = "the database file " + filePath_.string() + " could not be written (" + why + ")";
        if (!journalSuspended_) *problem += "; its journal keeps every write for the next start";
    }
    return false;
}

}  // namespace platform::database::detail
