#include "platform/database/NetworkTransport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/database/AutoIdGenerator.hpp"
#include "platform/database/DataSnapshot.hpp"
#include "platform/database/StreamMirror.hpp"
#include "platform/database/WireJson.hpp"
#include "platform/foundation/EventSource.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/runtime/RunLoop.hpp"

namespace platform::database::detail {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// One process-wide generator: keys made by every network client of this process sort in the
// order they were made, as the embedded server's do.
AutoIdGenerator& processAutoIds() {
    static AutoIdGenerator generator;
    return generator;
}

std::string percentEncode(const std::string& key) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : key) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Sets `value` at `path` below `node`; null removes it, and objects left empty go too.
void setAt(json& node, const Path& path, std::size_t from, json value) {
    if (from == path.size()) {
        node = std::move(value);
        return;
    }
    if (!node.is_object()) {
        if (value.is_null()) return;
        node = json::object();
    }
    auto it = node.find(path[from]);
    if (it == node.end()) {
        if (value.is_null()) return;
        it = node.emplace(path[from], json()).first;
    }
    setAt(*it, path, from + 1, std::move(value));
    if (it->is_null() || (it->is_object() && it->empty())) node.erase(it);
    if (node.empty()) node = json();
}

struct Request {
    enum class Kind { put, get } kind = Kind::put;
    Path path;
    std::string body;
    Path orderBy;
    WriteDone done;
    SnapshotCallback callback;
    CancelCallback cancel;
    Clock::time_point deadline;
};

struct NetObserver {
    std::uint64_t id = 0;
    Path path;
    Path orderBy;
    DataEventType type = DataEventType::value;
    bool once = false;
    bool initialized = false;
    bool fired = false;
    SnapshotCallback callback;
    CancelCallback cancel;
    std::atomic<bool> active{true};
};

struct StreamCache {
    // Replaced whole by a put of the whole location, so that the stream's thread can compare
    // with it outside the lock; changed in place by a put below it.
    std::shared_ptr<StreamMirror> mirror = std::make_shared<StreamMirror>();
    bool synced = false;
    // A whole value is being applied in steps: observers added meanwhile start after it.
    bool applying = false;
    std::uint64_t keepAlive = 0;
};

// One change of a child, for the observers of its parent.
struct ChildChange {
    enum class Kind { added, changed, removed } kind;
    std::string_view key;
    std::shared_ptr<const json> value;  // the new value; the old one for a removal
};

// Events a stream hands to the main queue wait there as parsed trees. A stream bringing many
// at once (a long conversation) waits now and then until main has taken what it handed over
// before, so that no more than two rounds wait at any time however many there are. A stream
// being closed stops waiting.
class StreamFeed : public std::enable_shared_from_this<StreamFeed> {
public:
    static constexpr std::size_t kRound = 256;

    // On the stream's thread, outside the transport's lock: `total` counts every task handed to
    // main so far.
    void handedOver(std::uint64_t total) {
        if (total - roundStart_ < kRound) return;
        roundStart_ = total;
        std::unique_lock lock(mutex_);
        const std::uint64_t round = ++posted_;
        lock.unlock();
        runtime::DispatchQueue::main().async([feed = shared_from_this(), round] {
            {
                std::lock_guard lock(feed->mutex_);
                feed->reached_ = std::max(feed->reached_, round);
            }
            feed->changed_.notify_all();
        });
        lock.lock();
        changed_.wait(lock, [&] { return reached_ + 1 >= round || closing_; });
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
    }
    bool closing() const {
        std::lock_guard lock(mutex_);
        return closing_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t posted_ = 0, reached_ = 0;
    bool closing_ = false;
    std::uint64_t roundStart_ = 0;  // the stream's thread only
};

struct Source {
    std::unique_ptr<foundation::EventSource> events;
    std::shared_ptr<StreamFeed> feed;
};

}  // namespace

std::string documentLink(const std::string& base, const Path& path) {
    std::string link = base;
    if (link.empty() || link.back() != '/') link += '/';
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) link += '/';
        link += percentEncode(path[i]);
    }
    return link + ".json";
}

struct NetworkTransport::Core {
    NetworkOptions options;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Request> requests;
    std::size_t readsWaiting = 0;  // of `requests`
    Clock::time_point nextExpiryCheck;
    bool inFlight = false;
    bool stopping = false;
    std::thread worker;

    std::map<std::uint64_t, std::shared_ptr<NetObserver>> observers;  // in registration order
    std::map<Path, StreamCache> streams;
    std::uint64_t nextObserverId = 1;

    bool held = false;
    std::vector<Task> heldTasks, heldAbandons;

    // Guards the sources; taken before `mutex`, never inside it.
    std::mutex sourcesMutex;
    std::map<Path, Source> sources;

    std::uint64_t handedOver = 0;  // tasks handed to main (or held) so far

    void deliverLocked(Task task, Task abandon = {}) {
        ++handedOver;
        if (held) {
            heldTasks.push_back(std::move(task));
            heldAbandons.push_back(std::move(abandon));
        } else if (gathering) {
            gathering->push_back(std::move(task));
        } else {
            runtime::DispatchQueue::main().async(std::move(task));
        }
    }

    // The events of one change of a stream go to main as one task, which runs their callbacks in
    // order: a long conversation costs main one hand-off per few hundred messages, not one each.
    std::vector<Task>* gathering = nullptr;
    class Gathered {
    public:
        explicit Gathered(Core& core) : core_(core) { core_.gathering = &tasks_; }
        // Destroyed under the lock.
        ~Gathered() {
            core_.gathering = nullptr;
            if (tasks_.size() == 1) {
                runtime::DispatchQueue::main().async(std::move(tasks_.front()));
            } else if (!tasks_.empty()) {
                runtime::DispatchQueue::main().async([tasks = std::move(tasks_)]() mutable {
                    for (auto& task : tasks) std::exchange(task, nullptr)();
                });
            }
        }
        Gathered(const Gathered&) = delete;
        Gathered& operator=(const Gathered&) = delete;

    private:
        Core& core_;
        std::vector<Task> tasks_;
    };

    void emitLocked(const std::shared_ptr<NetObserver>& observer, std::string key, std::shared_ptr<const json> value) {
        if (!observer->active || observer->fired) return;
        DataSnapshot snapshot(std::move(key), std::move(value),
                              observer->type == DataEventType::value ? observer->orderBy : Path{});
        deliverLocked([observer, snapshot = std::move(snapshot)] {
            if (observer->active.load()) observer->callback(snapshot);
        });
        if (observer->once) {
            observer->fired = true;  // its one event is on its way: it stays active for it
            observers.erase(observer->id);
        }
    }

    std::vector<std::shared_ptr<NetObserver>> observersAtLocked(const Path& path) {
        std::vector<std::shared_ptr<NetObserver>> out;
        for (auto& [id, observer] : observers)
            if (observer->path == path) out.push_back(observer);
        return out;
    }

    void initialEventsLocked(const std::shared_ptr<NetObserver>& observer, const StreamMirror& mirror, const Path& at);
    void childEventsLocked(const std::shared_ptr<NetObserver>& observer, const std::vector<ChildChange>& changes);
    void applyWhole(const Path& at, const JsonText& value, std::vector<StreamMirror::Child> children, StreamFeed& feed);
    void applyChild(const Path& at, const Path& relative, const JsonText& value);
    void onStreamEvent(const Path& at, foundation::ServerSentEvent event, StreamFeed& feed);

    void cancelStreamLocked(const Path& at, const DatabaseError& error) {
        for (auto& observer : observersAtLocked(at)) {
            observer->active = false;
            observers.erase(observer->id);
            if (observer->cancel) deliverLocked([cancel = observer->cancel, error] { cancel(error); });
        }
        streams.erase(at);
    }

    // Reads that waited longer than their time-out give up, whether they wait in line or (from
    // 0) are the one in flight. Only the worker calls it (also from inside a transfer). The
    // queue is walked only while a read waits, so a long run of writes costs nothing.
    void expireReadsLocked(std::size_t from) {
        if (readsWaiting == 0) return;
        auto now = Clock::now();
        for (auto it = requests.begin() + static_cast<std::ptrdiff_t>(from); it != requests.end();) {
            if (it->kind != Request::Kind::get || now < it->deadline) {
                ++it;
                continue;
            }
            DatabaseError error{DatabaseError::Code::disconnected,
                                "the database service did not answer the read of /" + joinPath(it->path)};
            if (it->cancel) deliverLocked([cancel = std::move(it->cancel), error] { cancel(error); });
            it = requests.erase(it);
            --readsWaiting;
        }
    }

    // The same, at most every 20 ms (between requests and during a transfer).
    void expireReadsNowAndThenLocked(std::size_t from) {
        auto now = Clock::now();
        if (now < nextExpiryCheck) return;
        nextExpiryCheck = now + std::chrono::milliseconds(20);
        expireReadsLocked(from);
    }

    // The worker: sends the requests one at a time, in order.
    void run();
    bool perform(CURL* easy, const Request& request, double timeoutSeconds, long& status, std::string& body);
    void finishLocked(Request request, long status, const std::string& body);
};

bool NetworkTransport::Core::perform(CURL* easy, const Request& request, double timeoutSeconds, long& status,
                                     std::string& body) {
    curl_easy_reset(easy);
    std::string link = documentLink(options.link, request.path);
    curl_easy_setopt(easy, CURLOPT_URL, link.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(std::ceil(timeoutSeconds * 1000))));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    struct curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (request.kind == Request::Kind::put) {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    body.clear();
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    // Called on this thread, often while data moves and about once a second while the service
    // keeps silent: reads waiting behind a slow request give up on time.
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
        auto* core = static_cast<Core*>(user);
        std::lock_guard lock(core->mutex);
        if (core->stopping) return 1;
        core->expireReadsNowAndThenLocked(1);
        return 0;
    });
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    CURLcode result = curl_easy_perform(easy);
    curl_slist_free_all(headers);
    status = 0;
    if (result != CURLE_OK) return false;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status < 500;
}

void NetworkTransport::Core::finishLocked(Request request, long status, const std::string& body) {
    std::optional<DatabaseError> error;
    json value;
    if (status >= 400) {
        std::string message = "the database service answered " + std::to_string(status);
        auto code = status == 401 || status == 403 ? DatabaseError::Code::permissionDenied : DatabaseError::Code::invalidValue;
        json reply;
        std::string ignored;
        if (parseWireJson(body, reply, ignored) && reply.is_object()) {
            if (reply.contains("error") && reply["error"].is_string()) message = reply["error"].get<std::string>();
            if (reply.value("code", "") == "invalidPath") code = DatabaseError::Code::invalidPath;
        }
        error = DatabaseError{code, message};
    } else if (request.kind == Request::Kind::get) {
        std::string why;
        if (!parseWireJson(body, value, why))
            error = DatabaseError{DatabaseError::Code::invalidValue, "the database service answered a bad value: " + why};
    }
    if (request.kind == Request::Kind::put) {
        if (request.done) {
            deliverLocked([done = std::move(request.done), error] { done(error); });
        } else if (error) {
            runtime::consoleLog("Database error -> ", error->message);
        }
        return;
    }
    if (error) {
        if (request.cancel) deliverLocked([cancel = std::move(request.cancel), error = *error] { cancel(error); });
        else runtime::consoleLog("Database error -> ", error->message);
        return;
    }
    DataSnapshot snapshot(lastKey(request.path), value.is_null() ? nullptr : std::make_shared<const json>(std::move(value)),
                          request.orderBy);
    Task abandon;
    if (request.cancel) abandon = [cancel = request.cancel] { cancel(goneError()); };
    deliverLocked([callback = std::move(request.callback), snapshot = std::move(snapshot)] { callback(snapshot); },
                  std::move(abandon));
}

namespace {

// A whole value of many children is applied in steps of this many, each under the lock once,
// so that main is never kept from the transport for long.
constexpr std::size_t kChildrenPerStep = 256;

std::shared_ptr<const json> treeOf(const JsonText& text) {
    if (!text) return nullptr;
    auto tree = std::make_shared<json>(text.parse());
    return tree->is_null() ? nullptr : std::move(tree);
}

// The whole value of a copy as a tree, or null when nothing is stored.
std::shared_ptr<const json> wholeTree(const StreamMirror& mirror) {
    if (mirror.leaf()) return treeOf(mirror.leaf());
    if (mirror.children().empty()) return nullptr;
    return std::make_shared<const json>(json::parse(mirror.text()));
}

// The first character of a checked JSON text: '{' for an object.
char firstOf(std::string_view text) {
    auto at = text.find_first_not_of(" \t\r\n");
    return at == std::string_view::npos ? '\0' : text[at];
}

// The children of an object written in `buffer` (the members of `outline` under `parent`) in
// key order: views into the buffer, a child of its own where the key was written with escapes.
// A child written as null is nothing; a key written twice keeps its last value, as the JSON
// library reads it.
std::vector<StreamMirror::Child> childrenOf(const WireOutline& outline, std::size_t parent,
                                            const std::shared_ptr<const std::string>& buffer) {
    std::vector<StreamMirror::Child> children;
    children.reserve(outline.members.size());
    bool unordered = false;
    for (const auto& member : outline.members) {
        if (member.parent != parent || firstOf(member.value) == 'n') continue;
        StreamMirror::Child child{member.key, JsonText{buffer, member.value}};
        const bool inBuffer = member.key.data() >= buffer->data() && member.key.data() < buffer->data() + buffer->size();
        if (!inBuffer) child.value = JsonText::own(member.key, member.value, child.key);
        unordered = unordered || (!children.empty() && keyLess(child.key, children.back().key));
        children.push_back(std::move(child));
    }
    // The service writes keys in text order, where keys that read as numbers do not come first.
    if (unordered)
        std::stable_sort(children.begin(), children.end(),
                         [](const StreamMirror::Child& a, const StreamMirror::Child& b) { return keyLess(a.key, b.key); });
    auto kept = children.begin();
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (kept != children.begin() && std::prev(kept)->key == it->key) {
            *std::prev(kept) = std::move(*it);
        } else {
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
    }
    children.erase(kept, children.end());
    return children;
}

}  // namespace

void NetworkTransport::Core::initialEventsLocked(const std::shared_ptr<NetObserver>& observer, const StreamMirror& mirror,
                                                 const Path& at) {
    observer->initialized = true;
    if (observer->type == DataEventType::value) return emitLocked(observer, lastKey(at), wholeTree(mirror));
    if (observer->type != DataEventType::childAdded) return;
    std::vector<ChildChange> added;
    added.reserve(mirror.children().size());
    for (const auto& child : mirror.children())
        added.push_back(ChildChange{ChildChange::Kind::added, child.key, treeOf(child.value)});
    childEventsLocked(observer, added);
}

// An observer's events for `changes` (in key order): the kind it observes, in key order or
// ordered as its query asks.
void NetworkTransport::Core::childEventsLocked(const std::shared_ptr<NetObserver>& observer,
                                               const std::vector<ChildChange>& changes) {
    ChildChange::Kind kind = ChildChange::Kind::added;
    switch (observer->type) {
    case DataEventType::value:
        return;
    case DataEventType::childAdded:
        break;
    case DataEventType::childChanged:
        kind = ChildChange::Kind::changed;
        break;
    case DataEventType::childRemoved:
        kind = ChildChange::Kind::removed;
        break;
    }
    if (observer->orderBy.empty()) {
        for (const auto& change : changes) {
            if (!observer->active || observer->fired) break;
            if (change.kind == kind) emitLocked(observer, std::string(change.key), change.value);
        }
        return;
    }
    // Ordered by a value below each child: the few such observers sort their changes.
    json byKey = json::object();
    std::map<std::string, std::shared_ptr<const json>, std::less<>> values;
    for (const auto& change : changes) {
        if (change.kind != kind) continue;
        byKey[std::string(change.key)] = *change.value;
        values.emplace(change.key, change.value);
    }
    for (auto& key : orderedKeys(byKey, observer->orderBy)) {
        if (!observer->active || observer->fired) break;
        auto value = values.at(key);
        emitLocked(observer, std::move(key), std::move(value));
    }
}

// A "put" of the stream's whole location: `children` (in key order) or, when there are none,
// the value `value` itself (a text, a number, ... or nothing). Observers hear the difference from
// the copy before. The comparing and parsing happen outside the lock (only this thread changes the
// copy); a long list of children is told in steps, each under the lock once.
void NetworkTransport::Core::applyWhole(const Path& at, const JsonText& value, std::vector<StreamMirror::Child> children,
                                        StreamFeed& feed) {
    const char first = firstOf(value.text);
    const JsonText leaf = first != '{' && first != 'n' ? value : JsonText{};
    std::shared_ptr<const StreamMirror> copy;
    bool wasSynced = false, ordered = false;
    {
        std::lock_guard lock(mutex);
        auto stream = streams.find(at);
        if (stream == streams.end()) return;
        wasSynced = stream->second.synced;
        stream->second.applying = true;
        copy = stream->second.mirror;
        for (auto& observer : observersAtLocked(at)) {
            // Observers waiting for the first value hear it as a change from nothing.
            if (!wasSynced) observer->initialized = true;
            ordered = ordered || (observer->type != DataEventType::value && !observer->orderBy.empty());
        }
    }
    // Observers ordered by a value below each child sort all changes at once.
    const std::size_t step = ordered ? children.size() + 1 : kChildrenPerStep;
    const auto& before = copy->children();
    bool changed = !copy->leaf().sameValue(leaf);
    std::size_t old = 0;  // the next child of the copy not yet compared
    for (std::size_t from = 0;; from += step) {
        const std::size_t to = std::min(children.size(), from + step);
        const bool last = to == children.size();
        std::vector<ChildChange> changes;
        auto removed = [&](const StreamMirror::Child& child) {
            changes.push_back(ChildChange{ChildChange::Kind::removed, child.key, treeOf(child.value)});
        };
        for (std::size_t k = from; k < to; ++k) {
            const auto& child = children[k];
            for (; old < before.size() && keyLess(before[old].key, child.key); ++old) removed(before[old]);
            if (old < before.size() && before[old].key == child.key) {
                if (!before[old].value.sameValue(child.value))
                    changes.push_back(ChildChange{ChildChange::Kind::changed, child.key, treeOf(child.value)});
                ++old;
            } else {
                changes.push_back(ChildChange{ChildChange::Kind::added, child.key, treeOf(child.value)});
            }
        }
        if (last)
            for (; old < before.size(); ++old) removed(before[old]);
        changed = changed || !changes.empty();

        std::unique_lock lock(mutex);
        auto stream = streams.find(at);
        if (stream == streams.end() || feed.closing()) return;
        StreamCache& cache = stream->second;
        if (last) {
            auto mirror = std::make_shared<StreamMirror>();
            mirror->assign(std::move(children), leaf);
            cache.mirror = std::move(mirror);
            cache.synced = true;
            cache.applying = false;
        }
        {
            Gathered gathered(*this);
            for (auto& observer : observersAtLocked(at)) {
                if (!observer->initialized) {
                    if (last) initialEventsLocked(observer, *cache.mirror, at);  // added during this value
                } else if (observer->type != DataEventType::value) {
                    childEventsLocked(observer, changes);
                } else if (last && (!wasSynced || changed)) {
                    emitLocked(observer, lastKey(at), wholeTree(*cache.mirror));
                }
            }
        }
        if (last) return;
        const std::uint64_t total = handedOver;
        lock.unlock();
        feed.handedOver(total);
    }
}

// A "put" below the stream's location: `relative` (not empty) now holds `value`.
void NetworkTransport::Core::applyChild(const Path& at, const Path& relative, const JsonText& value) {
    json data = value.parse();
    std::lock_guard lock(mutex);
    auto stream = streams.find(at);
    if (stream == streams.end()) return;
    StreamCache& cache = stream->second;
    if (!cache.synced) return;  // the first event of a stream is always its whole value
    const std::string& key = relative.front();
    const StreamMirror::Child* found = cache.mirror->find(key);
    const JsonText before = found ? found->value : JsonText{};
    json after;
    if (relative.size() == 1) {
        after = std::move(data);
    } else {
        after = before.parse();
        setAt(after, relative, 1, std::move(data));
    }
    if (after.is_object() && after.empty()) after = nullptr;
    if (!before && after.is_null()) return;
    JsonText text;
    if (!after.is_null() && relative.size() == 1) {
        text = value;
    } else if (!after.is_null()) {
        auto dumped = std::make_shared<const std::string>(after.dump());
        text = JsonText{dumped, *dumped};
    }
    if (before && text && (before.text == text.text || before.parse() == after)) return;
    auto oldValue = treeOf(before);
    cache.mirror->set(key, text);
    auto newValue = after.is_null() ? nullptr : std::make_shared<const json>(std::move(after));
    std::vector<ChildChange> changes{ChildChange{
        !before ? ChildChange::Kind::added : (newValue ? ChildChange::Kind::changed : ChildChange::Kind::removed), key,
        newValue ? newValue : oldValue}};
    Gathered gathered(*this);
    for (auto& observer : observersAtLocked(at)) {
        if (!observer->initialized) continue;
        if (observer->type == DataEventType::value)
            emitLocked(observer, lastKey(at), wholeTree(*cache.mirror));
        else
            childEventsLocked(observer, changes);
    }
}

void NetworkTransport::Core::onStreamEvent(const Path& at, foundation::ServerSentEvent event, StreamFeed& feed) {
    if (event.type == "keep-alive") {
        std::lock_guard lock(mutex);
        auto stream = streams.find(at);
        if (stream != streams.end() && !event.id.empty())
            stream->second.keepAlive = std::max<std::uint64_t>(stream->second.keepAlive, std::strtoull(event.id.c_str(), nullptr, 10));
        return;
    }
    if (event.type == "cancel" || event.type == "auth_revoked") {
        std::lock_guard lock(mutex);
        cancelStreamLocked(at, DatabaseError{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(at)});
        return;
    }
    if (event.type != "put" && event.type != "patch") return;
    // The event's text is kept as it came: the copy of the location refers into it.
    auto buffer = std::make_shared<const std::string>(std::move(event.data));
    auto refuse = [&](const std::string& why) {
        runtime::consoleLog("Database error -> ", "a stream event of /" + joinPath(at) + " was refused: " + why);
    };
    WireOutline outline;
    std::string error;
    if (!checkWireJson(*buffer, error, &outline)) return refuse(error);
    const WireMember* path = nullptr;
    const WireMember* data = nullptr;
    std::size_t dataIndex = 0;
    for (std::size_t i = 0; i < outline.members.size(); ++i) {
        const auto& member = outline.members[i];
        if (member.parent != std::string_view::npos) continue;
        if (member.key == "path") path = &member;
        if (member.key == "data") data = &member, dataIndex = i;
    }
    json pathText = path ? json::parse(path->value, nullptr, false) : json();
    if (!data || !pathText.is_string()) return refuse("not a {path, data} object");
    Path relative;
    if (!parsePath(pathText.get_ref<const std::string&>(), true, relative, error)) return refuse(error);
    const JsonText value{buffer, data->value};
    const bool object = firstOf(data->value) == '{';
    if (event.type == "put" && !relative.empty()) {
        applyChild(at, relative, value);
    } else if (event.type == "put") {
        auto children = object ? childrenOf(outline, dataIndex, buffer) : std::vector<StreamMirror::Child>{};
        outline = WireOutline();  // let go before the children are told
        applyWhole(at, value, std::move(children), feed);
    } else if (object) {
        for (const auto& member : outline.members) {
            if (member.parent != dataIndex) continue;
            Path child;
            if (!parsePath(member.key, false, child, error)) continue;
            Path full = relative;
            full.insert(full.end(), child.begin(), child.end());
            applyChild(at, full, JsonText{buffer, member.value});
        }
    }
    std::uint64_t total = 0;
    {
        std::lock_guard lock(mutex);
        total = handedOver;
    }
    feed.handedOver(total);
}

void NetworkTransport::Core::run() {
    CURL* easy = curl_easy_init();
    double backoff = 0.05;
    std::unique_lock lock(mutex);
    while (true) {
        wake.wait(lock, [&] { return stopping || !requests.empty(); });
        if (stopping) break;
        expireReadsNowAndThenLocked(0);
        if (requests.empty()) continue;
        Request request = requests.front();  // a copy: the original stays first until answered
        // A read waits no longer than its time-out, also for a service that answers slowly.
        double timeout = options.requestTimeoutSeconds;
        if (request.kind == Request::Kind::get)
            timeout = std::min(timeout, std::chrono::duration<double>(request.deadline - Clock::now()).count());
        inFlight = true;
        lock.unlock();
        long status = 0;
        std::string body;
        bool answered = perform(easy, request, timeout, status, body);
        lock.lock();
        inFlight = false;
        if (stopping) break;
        if (answered) {
            backoff = 0.05;
            Request done = std::move(requests.front());
            requests.pop_front();
            if (done.kind == Request::Kind::get) --readsWaiting;
            finishLocked(std::move(done), status, body);
            continue;
        }
        // Reads that waited too long give up, also those queued behind a write that waits.
        expireReadsLocked(0);
        if (requests.empty()) continue;
        // Not answered: keep it first and try again a little later.
        wake.wait_for(lock, std::chrono::duration<double>(backoff), [&] { return stopping; });
        backoff = std::min(backoff * 2, 1.0);
    }
    // Whatever is left is answered: nobody waits for a reply that cannot come.
    for (auto& request : requests) {
        if (request.kind == Request::Kind::put && request.done)
            runtime::DispatchQueue::main().async([done = std::move(request.done)] { done(goneError()); });
        else if (request.kind == Request::Kind::get && request.cancel)
            runtime::DispatchQueue::main().async([cancel = std::move(request.cancel)] { cancel(goneError()); });
    }
    requests.clear();
    readsWaiting = 0;
    lock.unlock();
    curl_easy_cleanup(easy);
}

NetworkTransport::NetworkTransport(NetworkOptions options) : core_(std::make_shared<Core>()) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    core_->options = std::move(options);
    core_->worker = std::thread([core = core_.get()] { core->run(); });
}

NetworkTransport::~NetworkTransport() {
    std::map<Path, Source> sources;
    {
        std::lock_guard sourcesLock(core_->sourcesMutex);
        sources = std::move(core_->sources);
    }
    for (auto& [path, source] : sources) source.feed->close();
    sources.clear();  // joins the stream threads: no callback runs after this
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
        for (auto& abandon : core_->heldAbandons)
            if (abandon) runtime::DispatchQueue::main().async(std::move(abandon));
        core_->heldAbandons.clear();
        for (auto& [id, observer] : core_->observers) observer->active = false;
    }
    core_->wake.notify_all();
    if (core_->worker.joinable()) core_->worker.join();
    std::vector<Task> held;
    std::map<std::uint64_t, std::shared_ptr<NetObserver>> observers;
    std::lock_guard lock(core_->mutex);
    held = std::move(core_->heldTasks);
    observers = std::move(core_->observers);
}

void NetworkTransport::set(const Path& path, const json& value, WriteDone done) {
    Request request;
    request.kind = Request::Kind::put;
    request.path = path;
    // Text that is not UTF-8 travels as U+FFFD rather than failing the write.
    request.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
    request.done = std::move(done);
    {
        std::lock_guard lock(core_->mutex);
        core_->requests.push_back(std::move(request));
    }
    core_->wake.notify_all();
}

void NetworkTransport::readOnce(const Path& path, const Path& orderBy, SnapshotCallback callback, CancelCallback cancel) {
    Request request;
    request.kind = Request::Kind::get;
    request.path = path;
    request.orderBy = orderBy;
    request.callback = std::move(callback);
    request.cancel = std::move(cancel);
    request.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(core_->options.readTimeoutSeconds));
    {
        std::lock_guard lock(core_->mutex);
        core_->requests.push_back(std::move(request));
        ++core_->readsWaiting;
    }
    core_->wake.notify_all();
}

std::uint64_t NetworkTransport::observe(const Path& path, const Path& orderBy, DataEventType type, bool once,
                                        SnapshotCallback callback, CancelCallback cancel) {
    closeUnusedStreams();
    std::lock_guard sourcesLock(core_->sourcesMutex);
    std::uint64_t id = 0;
    {
        std::lock_guard lock(core_->mutex);
        auto observer = std::make_shared<NetObserver>();
        observer->id = id = core_->nextObserverId++;
        observer->path = path;
        observer->orderBy = orderBy;
        observer->type = type;
        observer->once = once;
        observer->callback = std::move(callback);
        observer->cancel = std::move(cancel);
        core_->observers.emplace(id, observer);
        auto& stream = core_->streams[path];
        // While a value is being applied, a new observer starts once it is whole.
        if (stream.synced && !stream.applying) core_->initialEventsLocked(observer, *stream.mirror, path);
    }
    if (!core_->sources.count(path)) {
        std::weak_ptr<Core> weak = core_;
        auto feed = std::make_shared<StreamFeed>();
        foundation::EventSourceHandlers handlers;
        handlers.onEvent = [weak, path, feed](foundation::ServerSentEvent event) {
            if (auto core = weak.lock()) core->onStreamEvent(path, std::move(event), *feed);
        };
        handlers.onFailure = [weak, path](const foundation::EventSourceFailure& failure) {
            auto core = weak.lock();
            if (!core || !failure.final) return;
            auto code = failure.statusCode == 401 || failure.statusCode == 403 ? DatabaseError::Code::permissionDenied
                                                                               : DatabaseError::Code::invalidPath;
            std::lock_guard lock(core->mutex);
            core->cancelStreamLocked(path, DatabaseError{code, "the database service refused /" + joinPath(path)});
        };
        core_->sources.emplace(path, Source{std::make_unique<foundation::EventSource>(documentLink(core_->options.link, path),
                                                                                   std::move(handlers), kMaxWireBytes),
                                            std::move(feed)});
    }
    return id;
}

void NetworkTransport::closeUnusedStreams() {
    std::vector<Source> closing;
    {
        std::lock_guard sourcesLock(core_->sourcesMutex);
        std::lock_guard lock(core_->mutex);
        for (auto it = core_->sources.begin(); it != core_->sources.end();) {
            bool used = false;
            for (auto& [id, observer] : core_->observers) used = used || observer->path == it->first;
            if (used) {
                ++it;
                continue;
            }
            core_->streams.erase(it->first);
            closing.push_back(std::move(it->second));
            it = core_->sources.erase(it);
        }
    }
    // Destroyed outside the locks: their threads may be waiting for them, or for main.
    for (auto& source : closing) source.feed->close();
}

void NetworkTransport::removeObserver(std::uint64_t id) {
    std::shared_ptr<NetObserver> observer;
    {
        std::lock_guard lock(core_->mutex);
        auto it = core_->observers.find(id);
        if (it == core_->observers.end()) return;
        observer = std::move(it->second);
        observer->active = false;
        core_->observers.erase(it);
    }
    closeUnusedStreams();
}

void NetworkTransport::removeObservers(const Path& path) {
    std::vector<std::shared_ptr<NetObserver>> removed;
    {
        std::lock_guard lock(core_->mutex);
        for (auto& observer : core_->observersAtLocked(path)) {
            observer->active = false;
            core_->observers.erase(observer->id);
            removed.push_back(observer);
        }
    }
    closeUnusedStreams();
}

void NetworkTransport::deliver(Task task) {
    std::lock_guard lock(core_->mutex);
    core_->deliverLocked(std::move(task));
}

std::string NetworkTransport::nextAutoId() {
    double wall = runtime::RunLoop::main().clock()->wallTime();
    return processAutoIds().next(static_cast<std::int64_t>(std::floor(wall * 1000.0)));
}

std::string NetworkTransport::location() const {
    std::string link = core_->options.link;
    if (link.empty() || link.back() != '/') link += '/';
    return link;
}

bool NetworkTransport::flushWrites(double seconds) {
    auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::unique_lock lock(core_->mutex);
    while (!core_->requests.empty()) {
        if (Clock::now() >= until) return false;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.lock();
    }
    return true;
}

void NetworkTransport::hold() {
    std::lock_guard lock(core_->mutex);
    core_->held = true;
}

std::size_t NetworkTransport::heldCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->heldTasks.size();
}

void NetworkTransport::release(const std::function<std::vector<std::size_t>(std::size_t)>& orderFor) {
    std::vector<Task> held;
    {
        std::lock_guard lock(core_->mutex);
        held = std::move(core_->heldTasks);
        core_->heldTasks.clear();
        core_->heldAbandons.clear();
        core_->held = false;
        for (std::size_t index : orderFor(held.size())) {
            if (index < held.size() && held[index]) {
                runtime::DispatchQueue::main().async(std::move(held[index]));
                held[index] = nullptr;
            }
        }
    }
}

void NetworkTransport::dropHeld() {
    std::vector<Task> dropped;
    std::lock_guard lock(core_->mutex);
    dropped = std::move(core_->heldTasks);
    core_->heldTasks.clear();
    core_->heldAbandons.clear();
}

bool NetworkTransport::idle() const {
    std::lock_guard lock(core_->mutex);
    if (!core_->requests.empty() || core_->inFlight) return false;
    for (auto& [path, stream] : core_->streams)
        if (!stream.synced) return false;
    return true;
}

bool NetworkTransport::streamsReached(std::uint64_t keepAliveId) const {
    std::lock_guard lock(core_->mutex);
    for (auto& [path, stream] : core_->streams)
        if (stream.keepAlive < keepAliveId) return false;
    return true;
}

std::size_t NetworkTransport::observerCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->observers.size();
}

std::size_t NetworkTransport::streamCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->streams.size();
}

}  // namespace platform::database::detail
