#include "platform/foundation/EventSource.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace platform::foundation {

struct EventSource::State {
    std::string url;
    EventSourceHandlers handlers;
    std::size_t maxEventBytes = 0;
    std::atomic<bool> stopping{false};
    CURLM* multi = nullptr;
    std::thread thread;

    // The current connection.
    ServerSentEventParser parser;
    ServerSentEventParser::Handler deliver;  // hands an event to onEvent unless stopping
    std::string errorBody;  // the start of an answer other than 200
    bool tooLarge = false;
    long status = 0;
    bool opened = false;

    void run();
    bool connectOnce();  // false when the failure was final
};

bool EventSource::State::connectOnce() {
    CURL* easy = curl_easy_init();
    if (!easy) return true;
    parser.reset();
    errorBody.clear();
    tooLarge = false;
    opened = false;
    struct curl_slist* headers = curl_slist_append(nullptr, "Accept: text/event-stream");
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
        if (line.rfind("HTTP/", 0) == 0) {
            auto space = line.find(' ');
            self->status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        }
        return size * count;
    });
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    status = 0;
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
    curl_slist_free_all(headers);
    parser.reset();  // what a broken connection left half read goes
    if (stopping) return false;

    EventSourceFailure failure;
    failure.statusCode = static_cast<int>(status);
    if (status != 200 && status != 0) {
        failure.message = errorBody.empty() ? "HTTP " + std::to_string(status) : errorBody;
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

void EventSource::State::run() {
    double backoff = 0.1;
    while (!stopping) {
        auto started = std::chrono::steady_clock::now();
        if (!connectOnce()) break;
        // A connection that lived a while starts the back-off afresh.
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(5)) backoff = 0.1;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(backoff);
        while (!stopping && std::chrono::steady_clock::now() < until) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long>(1, left.count())), nullptr);
        }
        backoff = std::min(backoff * 2, 2.0);
    }
}

EventSource::EventSource(std::string url, EventSourceHandlers handlers, std::size_t maxEventBytes)
    : state_(std::make_shared<State>()) {
    state_->url = std::move(url);
    state_->handlers = std::move(handlers);
    state_->maxEventBytes = maxEventBytes;
    state_->parser = ServerSentEventParser(maxEventBytes);
    state_->deliver = [state = state_.get()](ServerSentEvent event) {
        if (state->handlers.onEvent && !state->stopping) state->handlers.onEvent(std::move(event));
    };
    state_->multi = curl_multi_init();
    state_->thread = std::thread([state = state_.get()] { state->run(); });
}

EventSource::~EventSource() {
    state_->stopping = true;
    curl_multi_wakeup(state_->multi);
    if (state_->thread.joinable()) state_->thread.join();
    curl_multi_cleanup(state_->multi);
}

const std::string& EventSource::url() const { return state_->url; }

}  // namespace platform::foundation
