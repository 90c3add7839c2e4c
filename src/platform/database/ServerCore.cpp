#include "platform/database/ServerCore.hpp"

#include <cmath>

#include "platform/database/DataSnapshot.hpp"
#include "platform/database/DatabaseTransport.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/runtime/RunLoop.hpp"

namespace platform::database::detail {

using nlohmann::json;

namespace {

const nlohmann::json kNull;
constexpr int kMaxDepth = 32;
constexpr double kFlushDelaySeconds = 1.0;

std::int64_t serverTimeMs() {
    double wall = runtime::RunLoop::main().clock()->wallTime();
    return static_cast<std::int64_t>(std::floor(wall * 1000.0));
}

// The value as the tree keeps it: server values resolved, lists turned into objects keyed by
// index, nulls and empty objects dropped, every key checked.
bool normalize(const json& in, std::int64_t now, int depth, json& out, std::string& error) {
    if (depth > kMaxDepth) {
        error = "value nested deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    switch (in.type()) {
    case json::value_t::null:
        out = nullptr;
        return true;
    case json::value_t::boolean:
    case json::value_t::string:
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        out = in;
        return true;
    case json::value_t::number_float:
        if (!std::isfinite(in.get<double>())) {
            error = "a number that is not finite";
            return false;
        }
        out = in;
        return true;
    case json::value_t::object: {
        if (in.size() == 1) {
            auto sv = in.find(".sv");
            if (sv != in.end()) {
                if (sv->is_string() && sv->get_ref<const std::string&>() == "timestamp") {
                    out = now;
                    return true;
                }
                error = "unknown server value";
                return false;
            }
        }
        json result = json::object();
        for (auto it = in.begin(); it != in.end(); ++it) {
            if (auto why = keyError(it.key())) {
                error = "invalid value: " + *why;
                return false;
            }
            json child;
            if (!normalize(it.value(), now, depth + 1, child, error)) return false;
            if (!child.is_null()) result[it.key()] = std::move(child);
        }
        out = result.empty() ? json() : std::move(result);
        return true;
    }
    case json::value_t::array: {
        json result = json::object();
        for (std::size_t i = 0; i < in.size(); ++i) {
            json child;
            if (!normalize(in[i], now, depth + 1, child, error)) return false;
            if (!child.is_null()) result[std::to_string(i)] = std::move(child);
        }
        out = result.empty() ? json() : std::move(result);
        return true;
    }
    default:
        error = "a value of an unsupported kind";
        return false;
    }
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
        if (!normalize(it.value(), 0, static_cast<int>(full.size()), normalized, error))
            return DatabaseError{DatabaseError::Code::invalidValue, "cannot write /" + joinPath(full) + ": " + error};
        growth += growthLocked(full, normalized);
        targets.push_back(std::move(full));
    }
    if (auto full = treeFullLocked(growth)) return full;
    // Streams at or above the location hear the update as one patch, below it as puts.
    patchAt_ = &path;
    std::size_t i = 0;
    for (auto it = children.begin(); it != children.end(); ++it, ++i) applyLocked(targets[i], it.value(), grave);
    patchAt_ = nullptr;
    if (targets.empty()) return std::nullopt;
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
    json oldValue;
    if (deniedLocked(path))
        return DatabaseError{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(path)};
    json normalized;
    std::string error;
    if (!normalize(value, serverTimeMs(), static_cast<int>(path.size()), normalized, error))
        return DatabaseError{DatabaseError::Code::invalidValue, "cannot write /" + joinPath(path) + ": " + error};
    // An update checked the growth of all its children at once.
    const std::ptrdiff_t growth = growthLocked(path, normalized);
    if (!patchAt_)
        if (auto full = treeFullLocked(growth)) return full;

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
    if (!file_.empty()) {
        dirty_ = true;
        scheduleFlushLocked();
    }
    return std::nullopt;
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

bool ServerCore::attachFile(const std::filesystem::path& file) {
    std::lock_guard fileLock(fileMutex_);
    std::lock_guard lock(mutex_);
    file_ = file;
    bool loaded = true;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        auto text = foundation::readWholeFile(file);
        json parsed(json::value_t::discarded);
        if (text) parsed = json::parse(*text, nullptr, false);
        json normalized;
        std::string error;
        if (!parsed.is_discarded() && normalize(parsed, serverTimeMs(), 0, normalized, error)) {
            tree_ = std::move(normalized);
            if (treeLimit_) treeBytes_ = approximateBytes(tree_);
        } else {
            // Keep the unreadable file for inspection and start empty instead of failing.
            runtime::consoleLog("Database file unreadable, moved aside: ", file.string());
            std::filesystem::rename(file, file.string() + ".corrupt", ec);
            loaded = false;
        }
    }
    return loaded;
}

std::filesystem::path ServerCore::file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

void ServerCore::scheduleFlushLocked() {
    if (flushScheduled_) return;
    flushScheduled_ = true;
    runtime::DispatchQueue::main().asyncAfter(kFlushDelaySeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->flush();
    });
}

bool ServerCore::flush() {
    std::lock_guard fileLock(fileMutex_);
    std::string text;
    std::filesystem::path target;
    {
        std::lock_guard lock(mutex_);
        flushScheduled_ = false;
        if (file_.empty() || !dirty_) return true;
        // Text that is not UTF-8 is written as U+FFFD instead of failing the whole file.
        text = tree_.is_null() ? std::string("{}") : tree_.dump(-1, ' ', false, json::error_handler_t::replace);
        target = file_;
        dirty_ = false;
    }
    if (foundation::writeFileAtomically(target, text)) return true;
    std::lock_guard lock(mutex_);
    dirty_ = true;
    return false;
}

}  // namespace platform::database::detail
