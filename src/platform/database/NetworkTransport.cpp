/*
 * Sends writes and reads to a database service over HTTP, one at a time in the order queued, and
 * keeps one event stream for each observed location. Requests enter a queue under the core's
 * mutex; requestQueued brings the work to main, where kick sends a copy of the first, sent takes
 * the answer and finishLocked turns it into a callback. A request the service did not answer stays
 * first and is tried again, so later ones wait behind it, while reads give up at their deadline.
 * Callbacks are passed to deliverLocked rather than run under the mutex. Where both locks are
 * needed, sourcesMutex is taken before mutex.
 */
#include "platform/database/NetworkTransport.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/database/AutoIdGenerator.hpp"
#include "platform/database/NetworkTransportCore.hpp"
#include "platform/database/TreeValue.hpp"
#include "platform/database/WireJson.hpp"
#include "platform/foundation/URLRequest.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"

namespace platform::database::detail {

namespace {

// One process-wide generator: keys made by every network client of this process sort in the
// order they were made, as the embedded server's do.
AutoIdGenerator& processAutoIds() {
    // Built at the first call; the language makes other threads wait while that happens.
    static AutoIdGenerator generator;
    return generator;
}

// ": <the service's message>" from an error reply's {"error"}, or nothing.
std::string serviceReason(const std::string& body) {
    // A body that is not JSON, or has no text under "error", gives "", so the caller's sentence
    // stands without a reason. {"error":"busy"} gives ": busy".
    json reply;
    std::string ignored;
    if (!parseWireJson(body, reply, ignored) || !reply.is_object() || !reply.contains("error") ||
        !reply["error"].is_string())
        return "";
    return ": " + reply["error"].get<std::string>();
}

// A value's text as held until the service answers: no room beyond its length.
std::string heldText(const json& value) {
    // The replace handler matters: by default dump throws on text that is not UTF-8. The -1 keeps
    // the text on one line without indentation.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    text.shrink_to_fit();
    return text;
}

}  // namespace

// Keys are encoded one by one, so the slashes between them stay separators. The path {"a","b"}
// adds "a/b.json" to the base, and the empty path adds just ".json" after the base's slash.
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

// Starts the first queued request unless one is in flight, a retry is due or set-up is awaited.
// Those three conditions keep a single request on the wire, so calling this too often does no
// harm. It takes the mutex itself and must be called without it.
void NetworkTransport::Core::kick() {
    if (!curl || inFlight || retryTimer || setUpWait) return;
    if (!curl->ready()) {
        // The requests wait in line until the network library is set up (a first screen may
        // come first), then go as they would have.
        setUpWait = curl->afterSetUp([this] {
            setUpWait = 0;
            kick();
            scheduleExpiry();
        });
        return;
    }
    // One handle serves the requests in turn. It is made only after the library is ready.
    if (!easy) easy = curl_easy_init();
    double timeout = options.requestTimeoutSeconds;
    {
        std::lock_guard lock(mutex);
        if (stopping) return;
        // Runs before the emptiness check, as giving up old reads may empty the queue. Nothing is
        // in flight here, so even the first request may go, hence the 0.
        expireReadsLocked(0);
        if (requests.empty()) return;
        // A copy of what goes on the wire: the original stays first until answered, and keeps
        // the callbacks (which may own the client that owns this).
        const Request& first = requests.front();
        sending = Request{};
        sending.kind = first.kind;
        sending.path = first.path;
        sending.body = first.body;
        sending.deadline = first.deadline;
        // A read waits no longer than its time-out, also for a service that answers slowly.
        if (sending.kind == Request::Kind::get)
            timeout = std::min(timeout, std::chrono::duration<double>(sending.deadline - Clock::now()).count());
        // From here until sent clears it, the front of the queue belongs to the transfer: expiry
        // starts at index 1 and sent pops the front as the request answered.
        inFlight = true;
    }
    // Clears the options of the request before; otherwise a read that follows a write would still
    // carry PUT and its body.
    curl_easy_reset(easy);
    link = documentLink(options.link, sending.path, options.auth);
    // The answer to a write need not repeat it.
    if (sending.kind == Request::Kind::put) link += options.auth.empty() ? "?print=silent" : "&print=silent";
    curl_easy_setopt(easy, CURLOPT_URL, link.c_str());
    // Keeps libcurl from using signals for time-outs, which do not go well with a process of
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Rounded up and kept at 1 or more, because libcurl takes 0 as no time-out at all. A read with
    // 0.0004 s left gets 1 ms, and so does one whose deadline has just passed.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(std::ceil(timeout * 1000))));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    // libcurl does not copy this list, so it has to live until the handle is done with it; stopIo
    // frees it after the handle.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (sending.kind == Request::Kind::put) {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        // The body is not copied by libcurl either. The shared pointer in `sending` keeps the text
        // alive for the whole transfer.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, sending.body->c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(sending.body->size()));
    }
    reply.clear();
    // The unary plus turns the lambda into a plain function pointer, which a variadic call such as
    // this needs. Returning fewer bytes than were given would make libcurl abort the transfer.
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    // Zeroed for each request, so that an answer without the header gives 0 and not the number of
    // an earlier write.
    replyNumber = 0;
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) {
        std::string_view line(data, size * count);
        // Header names are matched without regard to case, and the ':' must follow directly, so a
        // longer name with the same beginning does not match. The line has no closing zero, hence
        // the string copy; strtoull skips the space and stops at the line end, so ": 42" gives 42.
        if (line.size() > kWriteNumberHeader.size() && line[kWriteNumberHeader.size()] == ':' &&
            std::equal(kWriteNumberHeader.begin(), kWriteNumberHeader.end(), line.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
            *static_cast<std::uint64_t*>(user) =
                std::strtoull(std::string(line.substr(kWriteNumberHeader.size() + 1)).c_str(), nullptr, 10);
        return size * count;
    });
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &replyNumber);
    // Leaves now; the answer is read on main when it comes.
    curl->add(easy, [this](CURLcode result) { sent(result); });
    scheduleExpiry();
}

// Runs when the transfer ends. A status below 500 is an answer, also a refusal such as 404, and
// finishes the request; 503 or a failed connection leaves it first in the queue for another try.
void NetworkTransport::Core::sent(CURLcode result) {
    long status = 0;
    if (result == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const bool answered = result == CURLE_OK && status < 500;
    // Holds the reply's text or, when no reply came, libcurl's description of the failure, which
    // goes into lastFailure below.
    std::string body = result == CURLE_OK ? std::move(reply) : curl_easy_strerror(result);
    {
        std::lock_guard lock(mutex);
        inFlight = false;
        // After the destructor has set this, the request stays queued and stopIo answers it.
        if (stopping) return;
        if (answered) {
            backoff = 0.05;
            lastFailure.clear();
            Request done = std::move(requests.front());
            requests.pop_front();
            // Balances the increment in readOnce; scheduleExpiry relies on the count to skip its
            // search when no read waits.
            if (done.kind == Request::Kind::get) --readsWaiting;
            finishLocked(std::move(done), status, body, replyNumber);
        } else {
            // Kept for flushWrites, which reports it when writes remain undelivered. A 503 with
            // {"error":"busy"} becomes "the service answered 503: busy".
            lastFailure = status == 0 ? "the service cannot be reached (" + body + ")"
                                      : "the service answered " + std::to_string(status) + serviceReason(body);
            // Reads that waited too long give up, also those queued behind a write that waits.
            expireReadsLocked(0);
            if (!requests.empty()) {
                // Not answered: kept first and tried again a little later.
                retryTimer = curl->after(backoff, [this] {
                    retryTimer = 0;
                    kick();
                });
                // Doubled after the timer is set, so after an answer the pauses run 0.05, 0.1,
                // 0.2, 0.4, 0.8 and then 1 second each.
                backoff = std::min(backoff * 2, 1.0);
            }
        }
    }
    // Outside the block because kick locks the mutex too. After a failure the retry timer makes it
    // return at once; after an answer it sends the next request.
    kick();
    scheduleExpiry();
}

// Keeps one timer, set for the earliest deadline among the waiting reads, and replaces it at each
// call. This lets a read stuck behind an unanswered write give up on time.
void NetworkTransport::Core::scheduleExpiry() {
    if (!curl) return;
    if (expiryTimer) curl->cancel(expiryTimer);
    expiryTimer = 0;
    std::optional<Clock::time_point> first;
    {
        std::lock_guard lock(mutex);
        if (readsWaiting == 0 || stopping) return;
        // A request in flight is skipped, as its time-out was already given to libcurl. The search
        // covers the whole queue, since reads may lie anywhere between writes.
        for (std::size_t i = inFlight ? 1 : 0; i < requests.size(); ++i)
            if (requests[i].kind == Request::Kind::get && (!first || requests[i].deadline < *first)) first = requests[i].deadline;
    }
    if (!first) return;
    expiryTimer = curl->after(std::chrono::duration<double>(*first - Clock::now()).count(), [this] {
        // Cleared first, so that the call below does not cancel a timer that has already fired.
        expiryTimer = 0;
        {
            std::lock_guard lock(mutex);
            expireReadsLocked(inFlight ? 1 : 0);
        }
        scheduleExpiry();
    });
}

// Transfers and timers are handled on main. From another thread the work is posted with a weak
// pointer, so it does nothing if the core is gone by then. Call it without the mutex, as both
// functions lock it.
void NetworkTransport::Core::requestQueued() {
    if (runtime::isMainThread()) {
        kick();
        scheduleExpiry();
        return;
    }
    runtime::RunLoop::main().post([weak = weak_from_this()] {
        if (auto core = weak.lock()) {
            core->kick();
            core->scheduleExpiry();
        }
    });
}

// Ends the transfer and its timers, then answers what is left in the queue. The destructor runs it
// on main, at once or posted, after setting `stopping`.
void NetworkTransport::Core::stopIo() {
    if (curl) {
        // The handle has to leave the running transfers before it is cleaned up below.
        if (inFlight) curl->remove(easy);
        curl.reset();  // its timers go with it
    }
    if (easy) curl_easy_cleanup(easy);
    easy = nullptr;
    curl_slist_free_all(headers);
    headers = nullptr;
    // Taken only now, for the queue; the handles above are used on main alone.
    std::lock_guard lock(mutex);
    inFlight = false;
    // Whatever is left is answered: nobody waits for a reply that cannot come.
    for (auto& request : requests) {
        if (request.kind == Request::Kind::put && request.done)
            runtime::DispatchQueue::main().async([done = std::move(request.done)] { done(goneError()); });
        else if (request.kind == Request::Kind::get && request.cancel)
            runtime::DispatchQueue::main().async([cancel = std::move(request.cancel)] { cancel(goneError()); });
    }
    requests.clear();
    readsWaiting = 0;
}

// Turns an answer into the request's callback. A status of 400 or more is an error: 401 and 403
// mean permissionDenied, others invalidValue unless the body's code says invalidPath. A 400 with
// {"error":"bad key","code":"invalidPath"} gives invalidPath with the message "bad key".
void NetworkTransport::Core::finishLocked(Request request, long status, const std::string& body, std::uint64_t number) {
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
        // Only a write that set could show locally has this text and went through
        // localWriteLocked, so only such a write is settled here. An error tells that the service
        // refused it.
        if (request.local) writeAnsweredLocked(request, error.has_value(), number);
        if (request.done) {
            // The caller hears of success and of failure alike. Without a callback a failure is
            // logged, so it does not pass unnoticed.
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
    // A JSON null means nothing is stored there and becomes an empty pointer in the snapshot.
    DataSnapshot snapshot(lastKey(request.path), value.is_null() ? nullptr : std::make_shared<const json>(std::move(value)),
                          request.orderBy);
    // Stands in for the callback if the transport is destroyed while the delivery is held: the
    // destructor sends it to main, so the reader hears goneError instead of nothing.
    Task abandon;
    if (request.cancel) abandon = [cancel = request.cancel] { cancel(goneError()); };
    deliverLocked([callback = std::move(request.callback), snapshot = std::move(snapshot)] { callback(snapshot); },
                  std::move(abandon));
}

// The core is shared, so that posted work can refer to it weakly and it can outlive this object
// until its I/O has ended on main.
NetworkTransport::NetworkTransport(NetworkOptions options) : core_(std::make_shared<Core>()) {
    core_->options = std::move(options);
    core_->curl = std::make_shared<foundation::LoopCurl>();
    core_->headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
}

NetworkTransport::~NetworkTransport() {
    std::map<Path, Source> sources;
    {
        std::lock_guard sourcesLock(core_->sourcesMutex);
        // Moved out under the lock and closed after it, so that closing the feeds does not run
        // with sourcesMutex held.
        sources = std::move(core_->sources);
    }
    for (auto& [path, source] : sources) source.feed->close();
    sources.clear();  // their connections end on main, before the requests' I/O
    {
        std::lock_guard lock(core_->mutex);
        // Set before the I/O stops, so that kick, sent and scheduleExpiry start nothing new from
        // here on.
        core_->stopping = true;
        for (auto& abandon : core_->heldAbandons)
            if (abandon) runtime::DispatchQueue::main().async(std::move(abandon));
        core_->heldAbandons.clear();
        for (auto& [id, observer] : core_->observers) observer->active = false;
    }
    // The I/O belongs to main; from another thread it ends there (the core lives until then).
    if (runtime::isMainThread()) core_->stopIo();
    else runtime::RunLoop::main().post([core = core_] { core->stopIo(); });
    // Declared before the lock and so destroyed after it is released. The callbacks in them may
    // own objects whose destructors call back into code that needs the mutex.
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
    request.body = std::make_shared<const std::string>(heldText(value));
    request.done = std::move(done);
    // Shown here at once as the service will hold it: what is sent, read back and stored as the
    // tree stores a value (a server time filled in with this device's clock meanwhile). A value
    // the tree cannot hold is not shown: the service refuses it. Held as text, not as trees.
    {
        // Parsed back from the body instead of using `value`, so that replaced characters show
        // locally just as they are sent.
        json sent = json::parse(*request.body), local, written;
        std::string ignored;
        const int depth = static_cast<int>(path.size());
        const auto now = static_cast<std::int64_t>(std::floor(runtime::RunLoop::main().clock()->wallTime() * 1000.0));
        if (normalizeValue(sent, now, depth, local, ignored) && normalizeValue(sent, std::nullopt, depth, written, ignored)) {
            // Each tree is let go once its text exists, and equal texts share one string. For a
            // plain 5, body, local and written all point to the same text.
            sent = json();
            std::string localText = heldText(local);
            local = json();
            request.local = localText == *request.body ? request.body : std::make_shared<const std::string>(std::move(localText));
            std::string writtenText = heldText(written);
            request.written = writtenText == *request.local ? request.local : std::make_shared<const std::string>(std::move(writtenText));
        }
    }
    {
        std::lock_guard lock(core_->mutex);
        // The id is given and the request queued under one lock, so ids rise in queue order even
        // when several threads write. The request has been moved by then, hence back() below.
        request.id = core_->nextWriteId++;
        core_->requests.push_back(std::move(request));
        if (core_->requests.back().local) core_->localWriteLocked(core_->requests.back());
    }
    core_->requestQueued();
}

// Answers from the local view if it can, otherwise queues a request. As the queue is worked in
// order, the service sees the writes queued earlier before this read.
void NetworkTransport::readOnce(const Path& path, const Path& orderBy, SnapshotCallback callback, CancelCallback cancel) {
    Request request;
    request.kind = Request::Kind::get;
    request.path = path;
    request.orderBy = orderBy;
    request.callback = std::move(callback);
    request.cancel = std::move(cancel);
    // Counted from the call, so time spent behind other requests uses it up as well.
    request.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(core_->options.readTimeoutSeconds));
    {
        std::lock_guard lock(core_->mutex);
        json local;
        // A write of this client not yet answered there: the local view answers, when it is whole.
        if (core_->localValueLocked(path, local)) {
            DataSnapshot snapshot(lastKey(path), local.is_null() ? nullptr : std::make_shared<const json>(std::move(local)),
                                  orderBy);
            Task abandon;
            if (request.cancel) abandon = [cancel = std::move(request.cancel)] { cancel(goneError()); };
            core_->deliverLocked([callback = std::move(request.callback), snapshot = std::move(snapshot)] { callback(snapshot); },
                                 std::move(abandon));
            return;
        }
        core_->requests.push_back(std::move(request));
        ++core_->readsWaiting;
    }
    core_->requestQueued();
}

std::uint64_t NetworkTransport::observe(const Path& path, const Path& orderBy, DataEventType type, bool once,
                                        SnapshotCallback callback, CancelCallback cancel) {
    // Called before the locks below, since it takes both itself.
    closeUnusedStreams();
    // Held to the end, so that closeUnusedStreams on another thread cannot run between the entry
    // made in `streams` and the one in `sources`.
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
        // Observers of one path share one copy, whatever their order or event type; only the first
        // of them creates and seeds it.
        auto [slot, created] = core_->streams.try_emplace(path);
        StreamCache& stream = slot->second;
        if (created) core_->seedStreamLocked(path, stream);
        core_->observers.emplace(id, observer);
        // While a value is being applied, a new observer starts once it is whole; a value
        // observer starts once the value is known whole.
        if (!stream.applying && (type != DataEventType::value || stream.complete()))
            core_->initialEventsLocked(observer, *stream.mirror, path);
    }
    // The connection is opened after the observer is registered, so that its first event already
    // finds somebody to tell.
    if (!core_->sources.count(path)) {
        // The core owns the sources and they own these handlers; a strong pointer here would be a
        // cycle that keeps the core alive for good.
        std::weak_ptr<Core> weak = core_;
        auto feed = std::make_shared<StreamFeed>([weak, path](foundation::ServerSentEvent event, StreamFeed& feed) {
            if (auto core = weak.lock()) core->onStreamEvent(path, std::move(event), feed);
        });
        foundation::EventSourceHandlers handlers;
        handlers.onEvent = [weakFeed = std::weak_ptr<StreamFeed>(feed)](foundation::ServerSentEvent event) {
            if (auto feed = weakFeed.lock()) feed->take(std::move(event));
        };
        handlers.onFailure = [weak, path](const foundation::EventSourceFailure& failure) {
            auto core = weak.lock();
            // Only a final failure ends the observers here. 401 and 403 reach them as
            // permissionDenied, any other status as invalidPath.
            if (!core || !failure.final) return;
            auto code = failure.statusCode == 401 || failure.statusCode == 403 ? DatabaseError::Code::permissionDenied
                                                                               : DatabaseError::Code::invalidPath;
            std::lock_guard lock(core->mutex);
            core->cancelStreamLocked(path, DatabaseError{code, "the database service refused /" + joinPath(path)});
        };
        // Read and told on main, with the requests (LoopCurl.hpp).
        core_->sources.emplace(path, Source{std::make_unique<foundation::EventSource>(
                                                documentLink(core_->options.link, path, core_->options.auth),
                                                std::move(handlers), kMaxWireBytes, core_->curl),
                                            std::move(feed)});
    }
    return id;
}

// Closes each stream whose exact path no observer has any more: an observer at /a does not keep
// /a/b open. An event that still arrives finds no entry in `streams` and is ignored.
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
    for (auto& source : closing) source.feed->close();
    closing.clear();  // outside the locks: their connections end on main
}

void NetworkTransport::removeObserver(std::uint64_t id) {
    std::shared_ptr<NetObserver> observer;
    {
        std::lock_guard lock(core_->mutex);
        auto it = core_->observers.find(id);
        if (it == core_->observers.end()) return;
        // Moved to a variable outside the block, so that the observer's callbacks, if this was the
        // last owner, are destroyed without the lock.
        observer = std::move(it->second);
        observer->active = false;
        core_->observers.erase(it);
    }
    closeUnusedStreams();
}

void NetworkTransport::removeObservers(const Path& path) {
    // Holds the observers until the function returns, so that their callbacks are not destroyed
    // under the mutex.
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
    // Whole milliseconds, rounded down: a wall time of 12.3456 s gives 12345.
    return processAutoIds().next(static_cast<std::int64_t>(std::floor(wall * 1000.0)));
}

std::string NetworkTransport::location() const {
    std::string link = core_->options.link;
    if (link.empty() || link.back() != '/') link += '/';
    return link;
}

// Waits until the queue is empty or `seconds` have passed. It returns false, with `problem` filled
// in, only if writes remain at the end; reads prolong the wait but do not fail it.
bool NetworkTransport::flushWrites(double seconds, std::string& problem) {
    auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // On main, which this call keeps busy, the transfers are driven from here.
    const bool onMain = runtime::isMainThread();
    bool waiting;
    {
        std::lock_guard lock(core_->mutex);
        waiting = !core_->requests.empty();
    }
    // Somebody waits: the network library is set up now if it was not yet.
    if (waiting) foundation::URLSession::setUpLibrary();
    // A kick posted to main could not run while this call keeps main busy. On other threads main
    // does this work itself.
    if (onMain) core_->kick();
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
        // Released while waiting, because sent needs the mutex to take an answer off the queue.
        lock.unlock();
        // Driven in slices of at most 0.05 s, and never past the end: with 0.02 s left, the slice
        // is 0.02 s.
        if (onMain && core_->curl)
            core_->curl->drive(std::min(0.05, std::chrono::duration<double>(until - Clock::now()).count()));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.lock();
    }
    return true;
}

bool NetworkTransport::requestsPending() const {
    std::lock_guard lock(core_->mutex);
    return !core_->requests.empty();  // the one in flight stays first until answered
}

void NetworkTransport::hold() {
    std::lock_guard lock(core_->mutex);
    // Stays set until release; dropHeld empties the held tasks but leaves this on.
    core_->held = true;
}

std::size_t NetworkTransport::heldCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->heldTasks.size();
}

// Sends the held tasks to main in the order `orderFor` gives for their number. With 3 held and the
// answer {2, 0, 2, 7}, tasks 2 and 0 go out, the repeat and the 7 are skipped, and task 1 is
// dropped. `orderFor` runs under the mutex, so it must not call this transport.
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
    // Declared before the lock, so the tasks are destroyed after it is released. Their abandon
    // tasks are cleared without being run, so the readers concerned hear nothing.
    std::vector<Task> dropped;
    std::lock_guard lock(core_->mutex);
    dropped = std::move(core_->heldTasks);
    core_->heldTasks.clear();
    core_->heldAbandons.clear();
}

// True when no request is queued and each stream has had its first whole value. Held tasks do not
// count.
bool NetworkTransport::idle() const {
    std::lock_guard lock(core_->mutex);
    if (!core_->requests.empty() || core_->inFlight) return false;
    for (auto& [path, stream] : core_->streams)
        if (!stream.synced) return false;
    return true;
}

// True when each stream has passed `count`: with streams at 7 and 5, 5 is reached and 6 is not.
// Without streams it is true for any count.
bool NetworkTransport::streamsReached(std::uint64_t count) const {
    std::lock_guard lock(core_->mutex);
    for (auto& [path, stream] : core_->streams)
        if (stream.passed < count) return false;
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
