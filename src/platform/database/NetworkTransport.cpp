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
#include "platform/database/WireJson.hpp"
#include "platform/foundation/EventSource.hpp"
#include "platform/foundation/URLRequest.hpp"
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

// ": <the service's message>" from an error reply's {"error"}, or nothing.
std::string serviceReason(const std::string& body) {
    json reply;
    std::string ignored;
    if (!parseWireJson(body, reply, ignored) || !reply.is_object() || !reply.contains("error") ||
        !reply["error"].is_string())
        return "";
    return ": " + reply["error"].get<std::string>();
}

struct StreamCache {
    json value;
    bool synced = false;
    std::uint64_t keepAlive = 0;
};

}  // namespace

std::string documentLink(const std::string& base, const Path& path, const std::string& auth) {
    std::string link = base;
    if (link.empty() || link.back() != '/') link += '/';
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) link += '/';
        link += foundation::percentEncoded(path[i]);
    }
    link += ".json";
    if (!auth.empty()) link += "?auth=" + foundation::percentEncoded(auth);
    return link;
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
    std::string lastFailure;  // why the request first in line was last not answered
    std::thread worker;

    std::map<std::uint64_t, std::shared_ptr<NetObserver>> observers;  // in registration order
    std::map<Path, StreamCache> streams;
    std::uint64_t nextObserverId = 1;

    bool held = false;
    std::vector<Task> heldTasks, heldAbandons;

    // Guards the sources; taken before `mutex`, never inside it.
    std::mutex sourcesMutex;
    std::map<Path, std::unique_ptr<foundation::EventSource>> sources;

    void deliverLocked(Task task, Task abandon = {}) {
        if (held) {
            heldTasks.push_back(std::move(task));
            heldAbandons.push_back(std::move(abandon));
        } else {
            runtime::DispatchQueue::main().async(std::move(task));
        }
    }

    void emitLocked(const std::shared_ptr<NetObserver>& observer, std::string key, const json* value) {
        if (!observer->active || observer->fired) return;
        auto data = value ? std::make_shared<const json>(*value) : nullptr;
        DataSnapshot snapshot(std::move(key), std::move(data),
                              observer->type == DataEventType::value ? observer->orderBy : Path{});
        deliverLocked([observer, snapshot = std::move(snapshot)] {
            if (observer->active.load()) observer->callback(snapshot);
        });
        if (observer->once) {
            observer->fired = true;  // its one event is on its way: it stays active for it
            observers.erase(observer->id);
        }
    }

    void initialEventsLocked(const std::shared_ptr<NetObserver>& observer, const json& value) {
        observer->initialized = true;
        const json* at = value.is_null() ? nullptr : &value;
        if (observer->type == DataEventType::value) {
            emitLocked(observer, lastKey(observer->path), at);
        } else if (observer->type == DataEventType::childAdded && at && at->is_object()) {
            for (auto& key : orderedKeys(*at, observer->orderBy)) {
                if (!observer->active || observer->fired) break;
                emitLocked(observer, key, &at->at(key));
            }
        }
    }

    void childEventsLocked(const std::shared_ptr<NetObserver>& observer, const json& oldNode, const json& newNode) {
        const json& before = oldNode.is_object() ? oldNode : emptyObject();
        const json& after = newNode.is_object() ? newNode : emptyObject();
        switch (observer->type) {
        case DataEventType::childAdded:
            for (auto& key : orderedKeys(after, observer->orderBy))
                if (!before.contains(key)) emitLocked(observer, key, &after.at(key));
            break;
        case DataEventType::childChanged:
            for (auto& key : orderedKeys(after, observer->orderBy)) {
                auto old = before.find(key);
                if (old != before.end() && *old != after.at(key)) emitLocked(observer, key, &after.at(key));
            }
            break;
        case DataEventType::childRemoved:
            for (auto& key : orderedKeys(before, observer->orderBy))
                if (!after.contains(key)) emitLocked(observer, key, &before.at(key));
            break;
        case DataEventType::value:
            break;
        }
    }

    std::vector<std::shared_ptr<NetObserver>> observersAtLocked(const Path& path) {
        std::vector<std::shared_ptr<NetObserver>> out;
        for (auto& [id, observer] : observers)
            if (observer->path == path) out.push_back(observer);
        return out;
    }

    // One "put" on the stream of `at`: `relative` below it now holds `data`.
    void putLocked(const Path& at, const Path& relative, json data) {
        auto stream = streams.find(at);
        if (stream == streams.end()) return;
        StreamCache& cache = stream->second;
        auto current = observersAtLocked(at);
        if (relative.empty()) {
            json old = std::move(cache.value);
            cache.value = std::move(data);
            bool wasSynced = cache.synced;
            cache.synced = true;
            for (auto& observer : current) {
                if (!observer->initialized) {
                    initialEventsLocked(observer, cache.value);
                } else if (observer->type == DataEventType::value) {
                    if (!wasSynced || old != cache.value)
                        emitLocked(observer, lastKey(at), cache.value.is_null() ? nullptr : &cache.value);
                } else {
                    childEventsLocked(observer, old, cache.value);
                }
            }
            return;
        }
        if (!cache.synced) return;  // the first event of a stream is always its whole value
        const std::string& key = relative.front();
        json oldChild;
        if (cache.value.is_object()) {
            auto it = cache.value.find(key);
            if (it != cache.value.end()) oldChild = *it;
        }
        setAt(cache.value, relative, 0, std::move(data));
        const json* newChild = find(cache.value, Path{key});
        bool existed = !oldChild.is_null();
        if (existed && newChild && oldChild == *newChild) return;
        if (!existed && !newChild) return;
        for (auto& observer : current) {
            if (!observer->initialized) continue;
            switch (observer->type) {
            case DataEventType::value:
                emitLocked(observer, lastKey(at), cache.value.is_null() ? nullptr : &cache.value);
                break;
            case DataEventType::childAdded:
                if (!existed && newChild) emitLocked(observer, key, newChild);
                break;
            case DataEventType::childChanged:
                if (existed && newChild) emitLocked(observer, key, newChild);
                break;
            case DataEventType::childRemoved:
                if (existed && !newChild) emitLocked(observer, key, &oldChild);
                break;
            }
        }
    }

    void cancelStreamLocked(const Path& at, const DatabaseError& error) {
        for (auto& observer : observersAtLocked(at)) {
            observer->active = false;
            observers.erase(observer->id);
            if (observer->cancel) deliverLocked([cancel = observer->cancel, error] { cancel(error); });
        }
        streams.erase(at);
    }

    void onStreamEvent(const Path& at, const foundation::ServerSentEvent& event) {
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
        json message;
        std::string error;
        if (!parseWireJson(event.data, message, error) || !message.is_object() || !message.contains("path") ||
            !message["path"].is_string() || !message.contains("data")) {
            runtime::consoleLog("Database error -> ", "a stream event of /" + joinPath(at) + " was refused: " +
                                                          (error.empty() ? "not a {path, data} object" : error));
            return;
        }
        Path relative;
        if (!parsePath(message["path"].get_ref<const std::string&>(), true, relative, error)) {
            runtime::consoleLog("Database error -> ", "a stream event of /" + joinPath(at) + " was refused: " + error);
            return;
        }
        json data = std::move(message["data"]);
        std::lock_guard lock(mutex);
        if (event.type == "put") {
            putLocked(at, relative, std::move(data));
        } else if (data.is_object()) {
            for (auto it = data.begin(); it != data.end(); ++it) {
                Path child;
                if (!parsePath(it.key(), false, child, error)) continue;
                Path full = relative;
                full.insert(full.end(), child.begin(), child.end());
                putLocked(at, full, std::move(it.value()));
            }
        }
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
    std::string link = documentLink(options.link, request.path, options.auth);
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
    if (result != CURLE_OK) {
        body = curl_easy_strerror(result);  // why, for a flush that gives up
        return false;
    }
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
            lastFailure.clear();
            Request done = std::move(requests.front());
            requests.pop_front();
            if (done.kind == Request::Kind::get) --readsWaiting;
            finishLocked(std::move(done), status, body);
            continue;
        }
        lastFailure = status == 0 ? "the service cannot be reached (" + body + ")"
                                  : "the service answered " + std::to_string(status) + serviceReason(body);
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
    std::map<Path, std::unique_ptr<foundation::EventSource>> sources;
    {
        std::lock_guard sourcesLock(core_->sourcesMutex);
        sources = std::move(core_->sources);
    }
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
        if (stream.synced) core_->initialEventsLocked(observer, stream.value);
    }
    if (!core_->sources.count(path)) {
        std::weak_ptr<Core> weak = core_;
        foundation::EventSourceHandlers handlers;
        handlers.onEvent = [weak, path](const foundation::ServerSentEvent& event) {
            if (auto core = weak.lock()) core->onStreamEvent(path, event);
        };
        handlers.onFailure = [weak, path](const foundation::EventSourceFailure& failure) {
            auto core = weak.lock();
            if (!core || !failure.final) return;
            auto code = failure.statusCode == 401 || failure.statusCode == 403 ? DatabaseError::Code::permissionDenied
                                                                               : DatabaseError::Code::invalidPath;
            std::lock_guard lock(core->mutex);
            core->cancelStreamLocked(path, DatabaseError{code, "the database service refused /" + joinPath(path)});
        };
        core_->sources.emplace(path, std::make_unique<foundation::EventSource>(documentLink(core_->options.link, path, core_->options.auth),
                                                                            std::move(handlers), kMaxWireBytes));
    }
    return id;
}

void NetworkTransport::closeUnusedStreams() {
    std::vector<std::unique_ptr<foundation::EventSource>> closing;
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
    // Destroyed outside the locks: their threads may be waiting for them.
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

bool NetworkTransport::flushWrites(double seconds, std::string& problem) {
    auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::unique_lock lock(core_->mutex);
    while (!core_->requests.empty()) {
        if (Clock::now() >= until) {
            auto writes = std::count_if(core_->requests.begin(), core_->requests.end(),
                                        [](const Request& r) { return r.kind == Request::Kind::put; });
            if (writes == 0) return true;  // only reads wait: nothing written is lost
            problem = std::to_string(writes) + (writes == 1 ? " write was" : " writes were") +
                      " not delivered to the realtime database at " + core_->options.link + ": " +
                      (core_->lastFailure.empty() ? "it did not answer in time" : core_->lastFailure);
            return false;
        }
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
