#include "platform/foundation/URLSession.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "platform/runtime/SpinWait.hpp"

namespace platform::foundation {

namespace {

constexpr double kDefaultTimeoutSeconds = 30;
constexpr std::size_t kMaxReservedReplyBytes = 8u << 20;
constexpr double kLongestTimeoutSeconds = 365.0 * 24 * 3600;

std::optional<double> positiveSetting(const char* key) {
    auto text = DeploymentSettings::current().find(key);
    if (!text) return std::nullopt;
    try {
        std::size_t used = 0;
        double value = std::stod(*text, &used);
        if (used == text->size() && value > 0 && std::isfinite(value)) return value;
    } catch (...) {
    }
    return std::nullopt;
}

// The process's one set-up of libcurl. Never destroyed: session threads may still wait on it
// while the process ends.
struct LibrarySetUp {
    std::once_flag once;
    std::mutex mutex;
    std::condition_variable changed;
    bool deferred = false;
    bool ready = false;
    std::vector<std::function<void()>> waiting;  // run by the thread that sets it up
};

LibrarySetUp& library() {
    static auto* setUp = new LibrarySetUp;
    return *setUp;
}

bool librarySetUpDeferred() {
    auto& l = library();
    std::lock_guard lock(l.mutex);
    return l.deferred && !l.ready;
}

URLError errorFor(CURLcode code, const char* detail) {
    URLError error;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: error.code = URLError::Code::timedOut; break;
        case CURLE_COULDNT_CONNECT: error.code = URLError::Code::cannotConnectToHost; break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: error.code = URLError::Code::cannotFindHost; break;
        case CURLE_URL_MALFORMAT: error.code = URLError::Code::badURL; break;
        case CURLE_UNSUPPORTED_PROTOCOL: error.code = URLError::Code::unsupportedURL; break;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR: error.code = URLError::Code::networkConnectionLost; break;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING: error.code = URLError::Code::badServerResponse; break;
        case CURLE_FILESIZE_EXCEEDED: error.code = URLError::Code::dataLengthExceedsMaximum; break;
        default: error.code = URLError::Code::unknown; break;
    }
    error.detail = detail && *detail ? detail : curl_easy_strerror(code);
    return error;
}

URLError cancelledError() { return URLError{URLError::Code::cancelled, {}}; }

}  // namespace

// One task's state, shared by its handle and, while it runs, by the session's thread.
struct URLSessionDataTask::Private {
    explicit Private(URLRequest r) : request(std::move(r)) {}
    const URLRequest request;  // sent as it is: its body is what libcurl reads
    std::atomic<State> state{State::suspended};

    std::mutex mutex;
    URLSession::Completion completion;  // taken out once, by whoever finishes the task
    // From resume until the completion has run: its result usually goes on to main, so main
    // may spin for it rather than sleep.
    runtime::RunLoop::ExpectedPost mainExpects;
    bool cancelRequested = false;

    // The session's thread only.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    Bytes received;
    std::size_t maxReplyBytes = 0;
    bool replyTooLarge = false;
    HTTPHeaders responseHeaders;
    char errorText[CURL_ERROR_SIZE] = {};

    // Takes the completion, with main's token, so that it runs at most once; empty when
    // already taken.
    std::pair<URLSession::Completion, runtime::RunLoop::ExpectedPost> take() {
        std::lock_guard lock(mutex);
        return {std::move(completion), std::move(mainExpects)};
    }
};

using Transfer = URLSessionDataTask::Private;

// The session's one thread is its delegate queue: while the queue has no completion to run,
// it services the transfers (curl's multi interface) through this event source.
struct URLSession::Engine {
    struct Pump final : runtime::QueueEventSource {
        Pump(Engine& engine) : engine(engine) {}
        void waitForEvents() override {
            engine.thread = std::this_thread::get_id();
            engine.service();
        }
        // Work queued from the session's own thread runs before it waits again: no wake-up.
        void wake() override {
            if (!engine.onSessionThread()) engine.nudge();
        }
        Engine& engine;
    };

    bool onSessionThread() const { return std::this_thread::get_id() == thread.load(); }

    // Any thread: the session's thread has something to look at. A thread that is spinning
    // sees the count; only a sleeping one needs the wake-up call (a system call on each side).
    // Until the library is set up the thread waits for it, not in a poll.
    void nudge() {
        nudges.fetch_add(1, std::memory_order_seq_cst);
        if (spinning.load(std::memory_order_seq_cst)) return;
        if (CURLM* m = multi.load(std::memory_order_seq_cst)) {
            curl_multi_wakeup(m);
            return;
        }
        auto& l = library();
        { std::lock_guard lock(l.mutex); }
        l.changed.notify_all();
    }

    explicit Engine(URLSessionConfiguration config) : configuration(std::move(config)) {
        URLSession::prepareLibrary();
        // Last: its thread starts servicing at once.
        queue = std::make_unique<runtime::SerialQueue>(
            "urlsession." + (configuration.isBackground() ? configuration.identifier : std::string("default")),
            std::make_shared<Pump>(*this));
    }

    ~Engine() {
        shutdown();
        queue.reset();  // the completions already handed to it still run, each once
        for (CURL* easy : pool) curl_easy_cleanup(easy);
        if (CURLM* m = multi.load()) curl_multi_cleanup(m);
    }

    // Ends every transfer (a background session lets them finish first). Blocks until done,
    // unless called on the queue itself.
    void shutdown() {
        if (configuration.isBackground()) URLSession::setUpLibrary();  // it sends what it holds
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            stopping = true;
        }
        if (queue->isCurrent()) {
            stopTransfers();
            return;
        }
        queue->startIfHeld();  // its thread ends the transfers
        nudge();
        std::unique_lock lock(mutex);
        stoppedChanged.wait(lock, [&] { return stopped; });
    }

    // Any thread.
    void submit(const std::shared_ptr<Transfer>& transfer) {
        {
            std::lock_guard lock(transfer->mutex);
            if (transfer->completion) transfer->mainExpects = runtime::RunLoop::main().expectPost();
        }
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                deliver(transfer, std::nullopt, std::nullopt, cancelledError());
                return;
            }
            ++inFlight;
            incoming.push_back(transfer);
        }
        nudge();
    }

    void requestCancel(const std::shared_ptr<Transfer>& transfer) {
        {
            std::lock_guard lock(mutex);
            cancels.push_back(transfer);
        }
        nudge();
    }

    void deliver(const std::shared_ptr<Transfer>& transfer, std::optional<Bytes> data,
                 std::optional<HTTPURLResponse> response, std::optional<URLError> error) {
        transfer->state = URLSessionDataTask::State::completed;
        auto [completion, mainExpects] = transfer->take();
        if (!completion) return;
        if (onSessionThread()) ++deliveredThisRound;
        // Tasks are copyable functions; the token is held through a shared handle.
        auto expects = std::make_shared<runtime::RunLoop::ExpectedPost>(std::move(mainExpects));
        queue->async([completion = std::move(completion), expects = std::move(expects), data = std::move(data),
                      response = std::move(response), error = std::move(error)]() mutable {
            completion(std::move(data), std::move(response), std::move(error));
            *expects = {};  // after the completion, which may have posted to main
        });
    }

    bool waitIdle(double seconds) {
        URLSession::setUpLibrary();
        queue->startIfHeld();
        std::unique_lock lock(mutex);
        return idle.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return inFlight == 0; });
    }

    // ---- the queue's thread only ----

    // One round: start and cancel what was asked for, move the transfers on, hand finished
    // ones to the queue; waits for the network only when there is nothing to hand over.
    void service() {
        const std::uint64_t seenNudges = nudges.load(std::memory_order_acquire);
        if (!multi.load() && !startMulti(seenNudges)) return;
        std::deque<std::shared_ptr<Transfer>> newTransfers;
        std::vector<std::shared_ptr<Transfer>> toCancel;
        bool stop;
        {
            std::lock_guard lock(mutex);
            newTransfers.swap(incoming);
            toCancel.swap(cancels);
            stop = stopping && !stopped;
        }
        deliveredThisRound = 0;
        for (auto& transfer : newTransfers) start(transfer);
        for (auto& transfer : toCancel) {
            if (transfer->easy && running.count(transfer->easy)) finish(transfer->easy, cancelledError());
        }
        if (stop && (!configuration.isBackground() || running.empty())) stopTransfers();
        if (!running.empty()) {
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* easy = message->easy_handle;
                CURLcode result = message->data.result;
                auto it = running.find(easy);
                if (it == running.end()) continue;
                if (result == CURLE_OK) finish(easy, std::nullopt);
                else if (it->second->replyTooLarge) finish(easy, errorFor(CURLE_FILESIZE_EXCEEDED, nullptr));
                else finish(easy, errorFor(result, it->second->errorText));
            }
        }
        if (deliveredThisRound > 0) {
            justDelivered = true;
            return;  // the queue runs them first
        }
        // Right after a reply the next request often follows (a screen's next step): look for
        // it briefly before sleeping in the poll. A reply itself is waited for in the poll:
        // spinning on the socket here measured slower, as it competes with the threads doing
        // the work (the caller's, the server's) for the same cores.
        if (justDelivered) {
            justDelivered = false;
            // While `spinning` is set, nudges leave out the wake-up call: the count is looked at
            // once more after the flag is cleared, so none is missed before the poll below.
            spinning.store(true, std::memory_order_seq_cst);
            const bool nudged =
                runtime::spinUntil([&] { return nudges.load(std::memory_order_acquire) != seenNudges; });
            spinning.store(false, std::memory_order_seq_cst);
            if (nudged || nudges.load(std::memory_order_seq_cst) != seenNudges) return;
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }

    // The multi handle, once the library is set up. Until then (false) what is cancelled or
    // stopped ends here, which needs no library, and the thread waits for the set-up or for
    // anything new (a nudge since the round began).
    bool startMulti(std::uint64_t seenNudges) {
        auto& l = library();
        if (!isReady(l)) {
            deliveredThisRound = 0;
            endWithoutLibrary();
            if (deliveredThisRound > 0) return false;  // the queue runs those completions first
            std::unique_lock lock(l.mutex);
            l.changed.wait(lock, [&] { return l.ready || nudges.load(std::memory_order_acquire) != seenNudges; });
            if (!l.ready) return false;
        }
        CURLM* m = curl_multi_init();
        curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(std::max(1, configuration.httpMaximumConnectionsPerHost)));
        multi.store(m, std::memory_order_seq_cst);
        return true;
    }

    static bool isReady(LibrarySetUp& l) {
        std::lock_guard lock(l.mutex);
        return l.ready;
    }

    void endWithoutLibrary() {
        std::vector<std::shared_ptr<Transfer>> toCancel;
        bool stop;
        {
            std::lock_guard lock(mutex);
            toCancel.swap(cancels);
            stop = stopping && !stopped;
        }
        for (auto& transfer : toCancel) {
            {
                std::lock_guard lock(mutex);
                auto it = std::find(incoming.begin(), incoming.end(), transfer);
                if (it == incoming.end()) continue;
                incoming.erase(it);
            }
            complete(transfer, std::nullopt, std::nullopt, cancelledError());
        }
        if (stop) stopTransfers();
    }

    // Cancels whatever is still running or waiting; each completion still runs, once.
    void stopTransfers() {
        while (!running.empty()) finish(running.begin()->first, cancelledError());
        std::lock_guard lock(mutex);
        for (auto& transfer : incoming) {
            deliver(transfer, std::nullopt, std::nullopt, cancelledError());
            --inFlight;
        }
        incoming.clear();
        stopped = true;
        idle.notify_all();
        stoppedChanged.notify_all();
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        // A reply past the cap ends the transfer (libcurl stops on a short write); the bytes
        // are never held. The cap counts what arrives after decompression.
        if (size * count > transfer->maxReplyBytes - transfer->received.size()) {
            transfer->replyTooLarge = true;
            return 0;
        }
        // Room for the declared length is made once, so a large reply is not copied again and
        // again as it grows; only up to a bound, since the length is the server's word.
        if (transfer->received.empty()) {
            curl_off_t declared = -1;
            if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
                declared > 0)
                transfer->received.reserve(
                    std::min({static_cast<std::size_t>(declared), transfer->maxReplyBytes, kMaxReservedReplyBytes}));
        }
        transfer->received.insert(transfer->received.end(), data, data + size * count);
        return size * count;
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            transfer->responseHeaders.clear();  // a new reply head (redirect, 100 Continue)
        } else if (auto colon = line.find(':'); colon != std::string::npos) {
            auto value = line.substr(colon + 1);
            auto first = value.find_first_not_of(" \t");
            transfer->responseHeaders.emplace_back(line.substr(0, colon),
                                                   first == std::string::npos ? "" : value.substr(first));
        }
        return size * count;
    }

    void start(const std::shared_ptr<Transfer>& transfer) {
        bool cancelled;
        {
            std::lock_guard lock(transfer->mutex);
            cancelled = transfer->cancelRequested;
        }
        if (cancelled) {
            complete(transfer, std::nullopt, std::nullopt, cancelledError());
            return;
        }
        CURL* easy;
        if (!pool.empty()) {
            easy = pool.back();
            pool.pop_back();
            curl_easy_reset(easy);
        } else {
            easy = curl_easy_init();
        }
        const URLRequest& request = transfer->request;
        transfer->easy = easy;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        if (!configuration.reusesConnections) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);

        double seconds = request.timeoutInterval > 0 ? request.timeoutInterval : configuration.timeoutIntervalForRequest;
        if (!(seconds > 0) || !std::isfinite(seconds)) seconds = kDefaultTimeoutSeconds;
        // A setting may ask for any number; beyond a year is as good as never, and converts.
        seconds = std::min(seconds, kLongestTimeoutSeconds);
        long millis = std::max(1L, static_cast<long>(seconds * 1000));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, millis);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, millis);

        const std::string& method = request.httpMethod;
        if (method == "GET" && !request.httpBody) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // Never a null pointer: libcurl would read the body from a callback then.
            const bool body = request.httpBody && !request.httpBody->empty();
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                             body ? reinterpret_cast<const char*>(request.httpBody->data()) : "");
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body ? request.httpBody->size() : 0));
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        curl_slist* list = nullptr;
        bool hasContentType = false;
        for (const auto& [name, value] : request.headers) {
            if (sameHeaderName(name, "Content-Type")) hasContentType = true;
            list = curl_slist_append(list, (name + ": " + value).c_str());
        }
        // libcurl would otherwise label a body as a web form, and wait for "100 Continue"
        // before sending a large one.
        if (!hasContentType) list = curl_slist_append(list, "Content-Type:");
        list = curl_slist_append(list, "Expect:");
        transfer->headerList = list;
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

        transfer->maxReplyBytes = configuration.maxReplyBytes;
        transfer->replyTooLarge = false;
        // A declared length over the cap fails before the body is read.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(configuration.maxReplyBytes));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());

        running.emplace(easy, transfer);
        transfer->state = URLSessionDataTask::State::running;
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) finish(easy, errorFor(CURLE_FAILED_INIT, nullptr));
    }

    // Ends a running transfer: with the reply when `error` is empty, else with the error.
    void finish(CURL* easy, std::optional<URLError> error) {
        auto it = running.find(easy);
        if (it == running.end()) return;
        auto transfer = it->second;
        running.erase(it);
        curl_multi_remove_handle(multi, easy);

        std::optional<Bytes> data;
        std::optional<HTTPURLResponse> response;
        if (!error) {
            HTTPURLResponse head;
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            head.statusCode = static_cast<int>(status);
            char* effective = nullptr;
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
            head.url = effective ? effective : transfer->request.url;
            head.headers = std::move(transfer->responseHeaders);
            response = std::move(head);
            data = std::move(transfer->received);
        }
        curl_slist_free_all(transfer->headerList);
        transfer->headerList = nullptr;
        transfer->easy = nullptr;
        transfer->received.clear();
        pool.push_back(easy);
        complete(transfer, std::move(data), std::move(response), std::move(error));
    }

    void complete(const std::shared_ptr<Transfer>& transfer, std::optional<Bytes> data,
                  std::optional<HTTPURLResponse> response, std::optional<URLError> error) {
        std::lock_guard lock(mutex);
        deliver(transfer, std::move(data), std::move(response), std::move(error));
        if (--inFlight == 0) idle.notify_all();
    }

    const URLSessionConfiguration configuration;
    std::atomic<CURLM*> multi{nullptr};  // made on the queue's thread once the library is set up

    std::mutex mutex;
    std::condition_variable idle;
    std::condition_variable stoppedChanged;
    std::deque<std::shared_ptr<Transfer>> incoming;
    std::vector<std::shared_ptr<Transfer>> cancels;
    std::size_t inFlight = 0;
    bool stopping = false;
    bool stopped = false;
    std::atomic<std::uint64_t> nudges{0};
    std::atomic<bool> spinning{false};  // the session's thread is spinning, not polling

    // The queue's thread only.
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> running;
    std::vector<CURL*> pool;
    int deliveredThisRound = 0;
    bool justDelivered = false;  // the last round handed replies over
    std::atomic<std::thread::id> thread{};

    std::unique_ptr<runtime::SerialQueue> queue;  // last: its thread uses everything above
};

// ---- configuration ----

URLSessionConfiguration URLSessionConfiguration::defaultConfiguration() {
    URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = positiveSetting("requestTimeoutSeconds").value_or(kDefaultTimeoutSeconds);
    if (auto bytes = positiveSetting("maxReplyBytes"); bytes && *bytes < 1e15)
        configuration.maxReplyBytes = static_cast<std::size_t>(*bytes);
    return configuration;
}

URLSessionConfiguration URLSessionConfiguration::background(std::string identifier) {
    auto configuration = defaultConfiguration();
    configuration.identifier = identifier.empty() ? "background" : std::move(identifier);
    return configuration;
}

// ---- session ----

void URLSession::deferLibrarySetUp() {
    auto& l = library();
    std::lock_guard lock(l.mutex);
    if (!l.ready) l.deferred = true;
}

void URLSession::setUpLibrary() {
    auto& l = library();
    std::call_once(l.once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(l.mutex);
        if (l.ready) return;
        l.ready = true;
        waiting.swap(l.waiting);
    }
    l.changed.notify_all();
    for (auto& task : waiting) task();
}

bool URLSession::prepareLibrary() {
    if (librarySetUpDeferred()) return false;
    setUpLibrary();
    return true;
}

void URLSession::whenLibrarySetUp(std::function<void()> task) {
    auto& l = library();
    {
        std::lock_guard lock(l.mutex);
        if (!l.ready) {
            l.waiting.push_back(std::move(task));
            return;
        }
    }
    task();
}

URLSession& URLSession::shared() {
    // Never destroyed: tasks may still be in flight while the process ends.
    static URLSession* session = new URLSession(URLSessionConfiguration::defaultConfiguration());
    return *session;
}

// The last task handle can go inside a completion, on the session's own thread: the engine
// then ends there, and its queue finishes the completions already handed to it on its own.
URLSession::URLSession(URLSessionConfiguration configuration)
    : engine_(std::make_shared<Engine>(std::move(configuration))) {}

URLSession::~URLSession() {
    engine_->shutdown();
    // The last completions run while the session is still whole: they may ask for it.
    if (!engine_->queue->isCurrent()) engine_->queue->waitUntilIdle();
}

const URLSessionConfiguration& URLSession::configuration() const { return engine_->configuration; }

runtime::SerialQueue& URLSession::delegateQueue() { return *engine_->queue; }

bool URLSession::waitUntilTasksFinished(double seconds) { return engine_->waitIdle(seconds); }

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, Completion completion) {
    return std::shared_ptr<URLSessionDataTask>(
        new URLSessionDataTask(engine_, std::move(request), std::move(completion)));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request) {
    return dataTask(std::move(request), nullptr);
}

// ---- task ----

URLSessionDataTask::URLSessionDataTask(std::shared_ptr<URLSession::Engine> engine, URLRequest request,
                                       URLSession::Completion completion)
    : engine_(std::move(engine)), private_(std::make_shared<Private>(std::move(request))) {
    private_->completion = std::move(completion);
}

URLSessionDataTask::~URLSessionDataTask() {
    // A task dropped before it was resumed still answers its completion, once.
    if (private_->state == State::suspended) engine_->deliver(private_, std::nullopt, std::nullopt, cancelledError());
}

const URLRequest& URLSessionDataTask::originalRequest() const { return private_->request; }

void URLSessionDataTask::resume() {
    State expected = State::suspended;
    if (!private_->state.compare_exchange_strong(expected, State::running)) return;
    engine_->submit(private_);
}

void URLSessionDataTask::cancel() {
    State current = private_->state;
    if (current == State::completed) return;
    {
        std::lock_guard lock(private_->mutex);
        private_->cancelRequested = true;
    }
    if (current == State::suspended) {
        engine_->deliver(private_, std::nullopt, std::nullopt, cancelledError());
        return;
    }
    engine_->requestCancel(private_);
}

URLSessionDataTask::State URLSessionDataTask::state() const { return private_->state; }

}  // namespace platform::foundation
