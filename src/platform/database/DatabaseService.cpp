/*
 * Serves the tree over HTTP: GET reads a location or opens an event stream, and PUT, PATCH, POST
 * and DELETE change it. Each handler turns the request path into keys, calls the core and answers
 * with JSON or an error. For a stream, the core's callback queues text in an outbox that the
 * connection's thread drains into the response. Stopping closes the outboxes first, so that
 * threads waiting on them can leave.
 */
#include "platform/database/DatabaseService.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/database/DatabaseServer.hpp"
#include "platform/database/ServerCore.hpp"
#include "platform/database/WireJson.hpp"

namespace platform::database {

using nlohmann::json;

namespace {

constexpr double kKeepAliveSeconds = 15;
// An open stream occupies one of these threads for its whole life, so this bounds streams and
// ordinary requests together.
constexpr int kThreads = 128;

// What one stream still has to write; filled under the server's lock, emptied by the
// connection's thread.
struct Outbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> chunks;
    bool closed = false;

    // Chunks that arrive after close() are dropped, so a late event cannot pile up where nobody
    // reads. The notification comes after the lock is released, so the woken thread need not wait
    // for it.
    void push(std::string chunk) {
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            chunks.push_back(std::move(chunk));
        }
        changed.notify_one();
    }
    void close() {
        {
            // The flag changes under the mutex so that a thread between checking its condition and
            // going to sleep cannot miss the wake-up.
            std::lock_guard lock(mutex);
            closed = true;
        }
        changed.notify_all();
    }
};

// Formats one server-sent event, ended by a blank line. `data` must hold no raw line break, which
// the compact dumps used here ensure by escaping them. An id of 0 means no id line: type
// "keep-alive", data "null" and id 7 give "event: keep-alive", "id: 7", "data: null".
std::string eventText(const std::string& type, const std::string& data, std::uint64_t id = 0) {
    std::string text = "event: " + type + "\n";
    if (id) text += "id: " + std::to_string(id) + "\n";
    return text + "data: " + data + "\n\n";
}

std::string streamChunk(const detail::StreamEvent& event) {
    // The replace handler matters in each dump here: by default dump() throws on text that is not
    // valid UTF-8.
    if (event.kind == detail::StreamEvent::Kind::cancel) return eventText("cancel", event.data.dump(-1, ' ', false, json::error_handler_t::replace));
    json message{{"path", "/" + detail::joinPath(event.path)}, {"data", event.data}};
    return eventText("put", message.dump(-1, ' ', false, json::error_handler_t::replace));
}

void answerError(httplib::Response& res, const DatabaseError& error) {
    // The cases change only what differs from these defaults, so a disconnected error is also
    // reported as 400 with invalidValue.
    int status = 400;
    std::string code = "invalidValue";
    switch (error.code) {
    case DatabaseError::Code::invalidPath:
        code = "invalidPath";
        break;
    case DatabaseError::Code::permissionDenied:
        status = 401;
        code = "permissionDenied";
        break;
    case DatabaseError::Code::invalidValue:
    case DatabaseError::Code::disconnected:
        break;
    }
    res.status = status;
    res.set_content(json{{"error", error.message}, {"code", code}}.dump(-1, ' ', false, json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

// The tree location a request names: "/Users/7.json" is Users/7, "/.json" the root.
std::optional<detail::Path> locationOf(const httplib::Request& req, httplib::Response& res) {
    std::string text = req.path;
    constexpr std::string_view suffix = ".json";
    // The shortest accepted text is "/.json", six characters: the suffix and the slash before it.
    if (text.size() < suffix.size() + 1 || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
        answerError(res, DatabaseError{DatabaseError::Code::invalidPath, "a location ends in \".json\""});
        return std::nullopt;
    }
    text.resize(text.size() - suffix.size());
    detail::Path path;
    std::string error;
    // The text still starts with a slash and may be just "/", which only the reference form of
    // parsing accepts.
    if (!detail::parsePath(text, true, path, error)) {
        answerError(res, DatabaseError{DatabaseError::Code::invalidPath, error});
        return std::nullopt;
    }
    return path;
}

// An empty result means the error answer is already written and the handler must just return. A
// body of JSON null is a filled optional holding null, so it is not mistaken for a failure.
std::optional<json> bodyOf(const httplib::Request& req, httplib::Response& res) {
    json value;
    std::string error;
    if (!detail::parseWireJson(req.body, value, error)) {
        answerError(res, DatabaseError{DatabaseError::Code::invalidValue, "the body was refused: " + error});
        return std::nullopt;
    }
    return value;
}

const char* const kJson = "application/json; charset=utf-8";

}  // namespace

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

struct DatabaseService::State {
    std::shared_ptr<DatabaseServer> server;
    std::shared_ptr<detail::ServerCore> core;
    httplib::Server http;
    std::thread thread;
    int port = 0;
    std::string host;
    // Handlers stay registered in `http` after a stop, so a second start must not add them again.
    bool routed = false;

    // Guards `outboxes` and `nextKeepAlive`.
    mutable std::mutex mutex;
    // Weak, so that this list does not keep the outbox of a finished stream alive.
    std::vector<std::weak_ptr<Outbox>> outboxes;
    // Markers count up from the moment the service starts, so that a marker of a service
    // started later is above every marker of one before it: a client that still holds an old
    // marker is not taken for caught up with the new service.
    const std::uint64_t firstKeepAlive =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) + 1;
    std::uint64_t nextKeepAlive = firstKeepAlive;

    void routes();
    void stream(const detail::Path& path, httplib::Response& res);
};

void DatabaseService::State::stream(const detail::Path& path, httplib::Response& res) {
    auto outbox = std::make_shared<Outbox>();
    std::optional<DatabaseError> refused;
    // The outbox exists before the stream opens, so the callback can queue events from the first
    // moment. An id of 0 means the core refused and `refused` holds the reason.
    std::uint64_t id = core->openStream(path, [outbox](detail::StreamEvent event) { outbox->push(streamChunk(event)); }, refused);
    if (!id) return answerError(res, *refused);
    {
        // Registering and reading the marker under one lock leaves no gap with
        // broadcastKeepAlive(): a stream gets the latest marker here or the next one from the
        // broadcast. If the first marker is 100, one broadcast leaves the counter at 101, and a
        // stream opened then is sent 100.
        std::lock_guard lock(mutex);
        // Without this sweep the list would grow with every stream ever opened.
        std::erase_if(outboxes, [](const std::weak_ptr<Outbox>& o) { return o.expired(); });
        outboxes.push_back(outbox);
        // A stream opened after a marker starts with everything before it: it has reached it.
        if (nextKeepAlive != firstKeepAlive) outbox->push(eventText("keep-alive", "null", nextKeepAlive - 1));
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [outbox](std::size_t, httplib::DataSink& sink) {
            std::unique_lock lock(outbox->mutex);
            // The HTTP library calls this provider again as long as it returns true. The wait ends
            // on a chunk, on close, or after the keep-alive interval.
            if (outbox->chunks.empty() && !outbox->closed)
                outbox->changed.wait_for(lock, std::chrono::duration<double>(kKeepAliveSeconds),
                                         [&] { return !outbox->chunks.empty() || outbox->closed; });
            // Checked before the queue is taken, so closing discards whatever is still unsent.
            if (outbox->closed) return false;
            // The whole queue is taken and the lock released before writing; otherwise a slow
            // client would block push(), and with it the server's lock.
            std::deque<std::string> chunks = std::move(outbox->chunks);
            // A moved-from deque has unspecified content, so it is emptied explicitly.
            outbox->chunks.clear();
            lock.unlock();
            // An empty queue here means the wait timed out. This keep-alive has no id, so it
            // cannot pass for a broadcast marker.
            if (chunks.empty()) chunks.push_back(eventText("keep-alive", "null"));
            for (const auto& chunk : chunks)
                if (!sink.write(chunk.data(), chunk.size())) return false;
            return true;
        },
        [core = core, id, outbox](bool) {
            // Runs when the response is over, however it ended. The core is told first; closing
            // the outbox then drops anything still being pushed.
            core->closeStream(id);
            outbox->close();
        });
}

void DatabaseService::State::routes() {
    http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        auto path = locationOf(req, res);
        if (!path) return;
        // The same address serves both uses: the Accept header alone decides between a stream and
        // a single read.
        if (req.get_header_value("Accept").find("text/event-stream") != std::string::npos) return stream(*path, res);
        json value;
        if (auto error = core->read(*path, value)) return answerError(res, *error);
        res.set_content(value.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
    });
    http.Put(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        auto path = locationOf(req, res);
        if (!path) return;
        auto value = bodyOf(req, res);
        if (!value) return;
        if (auto error = core->apply(*path, *value)) return answerError(res, *error);
        // Echoes the body as it was received; the stored value is not read back.
        res.set_content(req.body, kJson);
    });
    http.Patch(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        auto path = locationOf(req, res);
        if (!path) return;
        auto value = bodyOf(req, res);
        if (!value) return;
        if (auto error = core->update(*path, *value)) return answerError(res, *error);
        res.set_content(req.body, kJson);
    });
    http.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        auto path = locationOf(req, res);
        if (!path) return;
        auto value = bodyOf(req, res);
        if (!value) return;
        // The key is made only after the body has been accepted, and is returned as "name" so the
        // client learns where its value went.
        std::string key = core->nextAutoId();
        path->push_back(key);
        if (auto error = core->apply(*path, *value)) return answerError(res, *error);
        res.set_content(json{{"name", key}}.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
    });
    http.Delete(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        auto path = locationOf(req, res);
        if (!path) return;
        // Applying null is how a location is removed.
        if (auto error = core->apply(*path, nullptr)) return answerError(res, *error);
        res.set_content("null", kJson);
    });
}

DatabaseService::DatabaseService(std::shared_ptr<DatabaseServer> server) : state_(std::make_shared<State>()) {
    state_->server = std::move(server);
    state_->core = state_->server->core_;
    // The HTTP library takes ownership of the pool returned here.
    state_->http.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    state_->http.set_payload_max_length(detail::kMaxWireBytes);
    // A stream is a run of small writes nobody answers: with Nagle's algorithm each would wait
    // for the peer's delayed acknowledgement of the one before (40 ms on Linux).
    state_->http.set_tcp_nodelay(true);
    // Clients keep their connection for the next request; an idle one is let go soon, so a
    // stop never waits long for it.
    state_->http.set_keep_alive_max_count(1000000);
    state_->http.set_keep_alive_timeout(1);
}

DatabaseService::~DatabaseService() { stop(); }

bool DatabaseService::start(const std::string& host, int port) {
    if (!isLoopbackHost(host)) return false;
    auto& s = *state_;
    // When already running, this reports success without looking at the host or port asked for; a
    // change of address needs stop() first.
    if (s.thread.joinable()) return true;
    // Added last: routes of other services (added before start) match first.
    if (!s.routed) {
        s.routes();
        s.routed = true;
    }
    // Binding happens on the caller's thread, so a failure can be returned and the real port is
    // known before anyone asks for it. Port 0 lets the system choose.
    int bound = port == 0 ? s.http.bind_to_any_port(host) : (s.http.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) return false;
    s.port = bound;
    s.host = host;
    // Capturing the state by reference works because stop(), which the destructor calls, joins
    // this thread before the state can go. The loop below holds the caller until the server runs,
    // so a stop() right after start() finds it running.
    s.thread = std::thread([&s] { s.http.listen_after_bind(); });
    while (!s.http.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
}

void DatabaseService::stop() {
    auto& s = *state_;
    std::vector<std::shared_ptr<Outbox>> open;
    {
        std::lock_guard lock(s.mutex);
        for (auto& weak : s.outboxes)
            if (auto outbox = weak.lock()) open.push_back(std::move(outbox));
        s.outboxes.clear();
    }
    // Has to come before the HTTP server stops: a stream's thread may be asleep for up to 15
    // seconds, and the join below would wait for it.
    for (auto& outbox : open) outbox->close();
    s.http.stop();
    if (s.thread.joinable()) s.thread.join();
}

int DatabaseService::port() const { return state_->port; }

std::string DatabaseService::link() const {
    // Before the first successful start the host is empty, so the link shows the default address
    // with port 0.
    return "http://" + (state_->host.empty() ? std::string("127.0.0.1") : state_->host) + ":" + std::to_string(state_->port) + "/";
}

httplib::Server& DatabaseService::http() { return state_->http; }

std::uint64_t DatabaseService::broadcastKeepAlive() {
    auto& s = *state_;
    std::vector<std::shared_ptr<Outbox>> open;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(s.mutex);
        // The number and the list of receivers are taken under one lock, so a stream registered
        // later sees the raised counter and sends itself this id.
        id = s.nextKeepAlive++;
        for (auto& weak : s.outboxes)
            if (auto outbox = weak.lock()) open.push_back(std::move(outbox));
    }
    for (auto& outbox : open) outbox->push(eventText("keep-alive", "null", id));
    return id;
}

std::size_t DatabaseService::streamCount() const {
    std::lock_guard lock(state_->mutex);
    std::size_t count = 0;
    for (auto& weak : state_->outboxes) {
        auto outbox = weak.lock();
        if (!outbox) continue;
        // Lock order is the state's mutex, then an outbox's, as in stream(); code that takes both
        // must keep it or risk a deadlock. A closed outbox can still be alive here, so the flag is
        // checked too.
        std::lock_guard outboxLock(outbox->mutex);
        if (!outbox->closed) ++count;
    }
    return count;
}

}  // namespace platform::database
