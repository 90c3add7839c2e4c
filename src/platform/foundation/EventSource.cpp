/*
 * Keeps an event stream open by making connection after connection, either on a thread of its own
 * or through callbacks on main's loop. Both ways share start(), which sets up a handle and clears
 * what the last connection left, and ended(), which reports the outcome and decides whether
 * another may follow. In between, libcurl's write callback feeds the parser, which passes complete
 * events to `deliver` and so to onEvent. The destructor sets `stopping` first; the loops, the
 * write callback and the reconnect steps check it before going on.
 */
#include "platform/foundation/EventSource.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/foundation/LoopCurl.hpp"
#include "platform/runtime/RunLoop.hpp"

namespace platform::foundation {

struct EventSource::State : std::enable_shared_from_this<EventSource::State> {
    std::string url;
    EventSourceHandlers handlers;
    std::size_t maxEventBytes = 0;
    // Atomic because the destructor sets it on the caller's thread while the source's thread reads
    // it.
    std::atomic<bool> stopping{false};
    // Made by the first start() and used by each later handle; libcurl does not copy the list, so
    // it is freed only with the state.
    struct curl_slist* headers = nullptr;
    // Driven by its own thread and multi handle...
    CURLM* multi = nullptr;
    std::thread thread;
    // ... or by main's loop (held weakly: EventSource.hpp): the connection, or the timer of the
    // next.
    bool onLoop = false;
    std::weak_ptr<LoopCurl> loop;
    CURL* easy = nullptr;
    // Id of the pending timer or set-up wait, 0 when there is none, so that stopOnLoop() knows
    // what to cancel.
    std::uint64_t reconnect = 0;
    double backoff = 0.1;
    std::chrono::steady_clock::time_point started;

    // The current connection.
    ServerSentEventParser parser;
    ServerSentEventParser::Handler deliver;  // hands an event to onEvent unless stopping
    std::string errorBody;  // the start of an answer other than 200
    bool tooLarge = false;
    long status = 0;
    bool opened = false;

    CURL* start();  // a connection's handle, set up
    // A connection ended with `result`: tells onFailure; false when the failure was final.
    bool ended(CURLcode result);
    void run();
    bool connectOnce();  // false when the failure was final
    // On main's loop.
    void connectOnLoop();
    void connectionEnded(CURLcode result);
    void stopOnLoop();

    ~State() { curl_slist_free_all(headers); }
};

// The caller owns the handle. It keeps bare pointers to this state and to `headers`, so it has to
// be cleaned up before the state goes.
CURL* EventSource::State::start() {
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    parser.reset();
    errorBody.clear();
    tooLarge = false;
    opened = false;
    if (!headers) headers = curl_slist_append(nullptr, "Accept: text/event-stream");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A stream with nothing at all arriving for a minute is dead: the server sends keep-alives.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
        auto* self = static_cast<State*>(user);
        if (self->stopping) return 0;
        if (!self->opened) {
            self->opened = true;
            if (self->status == 200 && self->handlers.onOpen) self->handlers.onOpen();
        }
        if (self->status != 200) {
            // Keeps at most 4096 bytes: with 4000 held, 96 more fit. The rest is dropped but
            // reported as taken, so the answer still runs to its normal end.
            const std::size_t room = 4096 - std::min<std::size_t>(self->errorBody.size(), 4096);
            self->errorBody.append(data, std::min(size * count, room));
            return size * count;
        }
        self->tooLarge = !self->parser.feed(std::string_view(data, size * count), self->deliver);
        return self->tooLarge ? 0 : size * count;
    });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
        auto* self = static_cast<State*>(user);
        std::string_view line(data, size * count);
        // A later status line replaces an earlier one, so an interim 100 gives way to the final
        // answer; "HTTP/1.1 503" yields 503. The copy gives atol the terminating null that header
        // data lacks.
        if (line.rfind("HTTP/", 0) == 0) {
            auto space = line.find(' ');
            self->status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        }
        return size * count;
    });
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    status = 0;
    return easy;
}

bool EventSource::State::connectOnce() {
    CURL* easy = start();
    if (!easy) return true;
    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && !stopping) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (!done) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    return ended(result);
}

// The status is looked at first, then the size limit, then libcurl's result: refusing an oversized
// event also yields a write error, which would hide the real reason.
bool EventSource::State::ended(CURLcode result) {
    parser.reset();  // what a broken connection left half read goes
    if (stopping) return false;

    EventSourceFailure failure;
    failure.statusCode = static_cast<int>(status);
    if (status != 200 && status != 0) {
        failure.message = errorBody.empty() ? "HTTP " + std::to_string(status) : errorBody;
        // 404 ends the source, 503 is retried; redirects are not followed, so a 301 is final too.
        failure.final = status < 500;
    } else if (tooLarge) {
        failure.message = "an event larger than " + std::to_string(maxEventBytes) + " bytes";
    } else if (result != CURLE_OK) {
        failure.statusCode = 0;
        failure.message = curl_easy_strerror(result);
    } else {
        failure.message = "the stream ended";
    }
    if (handlers.onFailure) handlers.onFailure(failure);
    return !failure.final;
}

// A connection that lived a while starts the back-off afresh.
static double nextBackoff(double& backoff, std::chrono::steady_clock::time_point started) {
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(5)) backoff = 0.1;
    const double wait = backoff;
    // Waits run 0.1, 0.2, 0.4, 0.8, 1.6 and then stay at 2.0 seconds.
    backoff = std::min(backoff * 2, 2.0);
    return wait;
}

void EventSource::State::run() {
    while (!stopping) {
        auto began = std::chrono::steady_clock::now();
        if (!connectOnce()) break;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(nextBackoff(backoff, began));
        // Polling a multi handle with no transfers serves as a sleep that curl_multi_wakeup can
        // cut short. At least 1 ms is asked for, since a remainder of 0.4 ms rounds to 0 and would
        // spin.
        while (!stopping && std::chrono::steady_clock::now() < until) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long>(1, left.count())), nullptr);
        }
    }
}

void EventSource::State::connectOnLoop() {
    reconnect = 0;
    auto curl = loop.lock();
    if (stopping || !curl) return;
    if (!curl->ready()) {
        // Connects once the network library is set up (a first screen may come first).
        reconnect = curl->afterSetUp([self = this] { self->connectOnLoop(); });
        return;
    }
    easy = start();
    started = std::chrono::steady_clock::now();
    if (!easy) return;
    curl->add(easy, [self = this](CURLcode result) { self->connectionEnded(result); });
}

void EventSource::State::connectionEnded(CURLcode result) {
    // onFailure may destroy the source: the state lives until this returns.
    auto keep = shared_from_this();
    // `easy` is emptied before ended() calls onFailure: a stopOnLoop() from inside it then finds
    // no handle to remove, and none is freed twice.
    curl_easy_cleanup(std::exchange(easy, nullptr));
    // `stopping` is checked again because onFailure may have destroyed the source after ended()
    // made its own check.
    if (!ended(result) || stopping) return;
    if (auto curl = loop.lock())
        reconnect = curl->after(nextBackoff(backoff, started), [self = this] { self->connectOnLoop(); });
}

void EventSource::State::stopOnLoop() {
    stopping = true;
    auto curl = loop.lock();
    if (!curl) {
        // The loop went first: it let go of the connection and dropped the timer.
        reconnect = 0;
        if (easy) curl_easy_cleanup(std::exchange(easy, nullptr));
        return;
    }
    // The timer's callback holds a bare pointer to the state, so it must not fire once the state
    // may be gone.
    if (reconnect) curl->cancel(std::exchange(reconnect, 0));
    // From inside one of its own callbacks the handle leaves once libcurl returns: the state
    // lives until then.
    if (!easy) return;
    CURL* handle = std::exchange(easy, nullptr);
    curl->remove(handle, [self = shared_from_this(), handle] { curl_easy_cleanup(handle); });
}

namespace {

std::shared_ptr<EventSource::State> madeState(std::string url, EventSourceHandlers handlers, std::size_t maxEventBytes) {
    auto state = std::make_shared<EventSource::State>();
    state->url = std::move(url);
    state->handlers = std::move(handlers);
    state->maxEventBytes = maxEventBytes;
    state->parser = ServerSentEventParser(maxEventBytes);
    // A shared pointer here would make the state own itself and never be freed. One chunk can hold
    // several events; those after a stop are dropped.
    state->deliver = [raw = state.get()](ServerSentEvent event) {
        if (raw->handlers.onEvent && !raw->stopping) raw->handlers.onEvent(std::move(event));
    };
    return state;
}

}  // namespace

EventSource::EventSource(std::string url, EventSourceHandlers handlers, std::size_t maxEventBytes)
    : state_(madeState(std::move(url), std::move(handlers), maxEventBytes)) {
    state_->multi = curl_multi_init();
    state_->thread = std::thread([state = state_.get()] { state->run(); });
}

// Off main, the posted task shares the state: if the source is destroyed before main turns,
// connectOnLoop() still finds the state, sees `stopping` and does nothing.
EventSource::EventSource(std::string url, EventSourceHandlers handlers, std::size_t maxEventBytes,
                         std::weak_ptr<LoopCurl> loop)
    : state_(madeState(std::move(url), std::move(handlers), maxEventBytes)) {
    state_->onLoop = true;
    state_->loop = std::move(loop);
    if (runtime::isMainThread()) state_->connectOnLoop();
    else runtime::RunLoop::main().post([state = state_] { state->connectOnLoop(); });
}

EventSource::~EventSource() {
    state_->stopping = true;
    if (state_->onLoop) {
        if (runtime::isMainThread()) state_->stopOnLoop();
        else runtime::RunLoop::main().post([state = state_] { state->stopOnLoop(); });
        return;
    }
    // Set before the wakeup, `stopping` is seen as soon as the poll returns. The multi handle goes
    // last, once the joined thread no longer uses it.
    curl_multi_wakeup(state_->multi);
    if (state_->thread.joinable()) state_->thread.join();
    curl_multi_cleanup(state_->multi);
}

const std::string& EventSource::url() const { return state_->url; }

}  // namespace platform::foundation
