#include "platform/foundation/URLSession.hpp"

#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/runtime/RunLoop.hpp"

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

// One task's state, shared by its handle and, while it runs, by the engine.
struct URLSessionDataTask::Private {
    explicit Private(URLRequest r) : request(std::move(r)) {}
    const URLRequest request;  // sent as it is: its body is what libcurl reads
    std::atomic<State> state{State::suspended};

    std::mutex mutex;
    URLSession::Completion completion;  // taken out once, by whoever finishes the task
    bool cancelRequested = false;

    // Whoever drives the transfers (under the engine's curlMutex).
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    Bytes received;
    std::size_t maxReplyBytes = 0;
    bool replyTooLarge = false;
    HTTPHeaders responseHeaders;
    char errorText[CURL_ERROR_SIZE] = {};

    // Takes the completion, so that it runs at most once; empty when already taken.
    URLSession::Completion take() {
        std::lock_guard lock(mutex);
        return std::move(completion);
    }
};

using Transfer = URLSessionDataTask::Private;

// The session's one thread is its delegate queue: while the queue has no completion to run,
// it waits for the transfers' sockets and time-outs (libcurl's multi socket interface, on an
// epoll set) through this event source. The multi handle is driven under `curlMutex` by one
// thread at a time: the session's thread when a socket or time-out wakes it, and the thread
// that resumes a task, which starts it there. A request thus leaves inside `resume()`, with
// no hand-off: the sockets it opens join the epoll set, where the session's thread, asleep in
// epoll_wait, hears the reply.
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

    // A request body up to this size is sent by the thread that resumes the task; a larger one
    // by the session's thread, so that a caller on main never copies an upload into a socket.
    static constexpr std::size_t kLargestBodySentByCaller = 64u << 10;

    bool onSessionThread() const { return std::this_thread::get_id() == thread.load(); }

    // Any thread: the session's thread has something to look at. Until the library is set up
    // the thread waits for it, not in epoll_wait.
    void nudge() {
        nudges.fetch_add(1, std::memory_order_seq_cst);
        if (multi.load(std::memory_order_seq_cst)) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
            return;
        }
        auto& l = library();
        { std::lock_guard lock(l.mutex); }
        l.changed.notify_all();
    }

    explicit Engine(URLSessionConfiguration config)
        : configuration(std::move(config)), epollFd(epoll_create1(EPOLL_CLOEXEC)),
          wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), timerFd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
        for (int fd : {wakeFd, timerFd}) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
        }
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
        if (CURLM* m = multi.load()) {
            curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, nullptr);  // nothing is watched any more
            curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, nullptr);
            curl_multi_cleanup(m);
        }
        for (int fd : {epollFd, wakeFd, timerFd}) ::close(fd);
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
            std::lock_guard curlLock(curlMutex);
            stopTransfers();
            return;
        }
        queue->startIfHeld();  // its thread ends the transfers
        nudge();
        std::unique_lock lock(mutex);
        stoppedChanged.wait(lock, [&] { return stopped; });
    }

    // Any thread. Starts the transfer here once the multi handle exists (a small request);
    // otherwise the session's thread takes it.
    void submit(const std::shared_ptr<Transfer>& transfer) {
        const bool small = !transfer->request.httpBody || transfer->request.httpBody->size() <= kLargestBodySentByCaller;
        if (small && multi.load(std::memory_order_acquire)) {
            std::lock_guard curlLock(curlMutex);
            std::vector<std::shared_ptr<Transfer>> waiting;
            {
                std::lock_guard lock(mutex);
                if (stopping) {
                    deliver(transfer, std::nullopt, std::nullopt, cancelledError());
                    return;
                }
                ++inFlight;
                waiting.swap(incoming);  // those resumed earlier leave first
            }
            for (auto& earlier : waiting) start(earlier);
            start(transfer);
            settle();
            return;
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
        auto completion = transfer->take();
        if (!completion) return;
        if (onSessionThread()) ++deliveredThisRound;
        queue->async([completion = std::move(completion), data = std::move(data), response = std::move(response),
                      error = std::move(error)]() mutable {
            // What the completion hands to main (its result, and what it asked for on the
            // way) wakes main once, as it returns.
            runtime::RunLoop::PostBatch batch;
            completion(std::move(data), std::move(response), std::move(error));
        });
    }

    bool waitIdle(double seconds) {
        URLSession::setUpLibrary();
        queue->startIfHeld();
        std::unique_lock lock(mutex);
        return idle.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return inFlight == 0; });
    }

    // ---- the queue's thread only ----

    // One round: start and cancel what was asked for; unless that handed completions over
    // (the queue runs them first), waits for the sockets, a time-out or a nudge, and serves
    // what is ready.
    void service() {
        const std::uint64_t seenNudges = nudges.load(std::memory_order_acquire);
        if (!multi.load() && !startMulti(seenNudges)) return;
        std::vector<std::shared_ptr<Transfer>> newTransfers;
        std::vector<std::shared_ptr<Transfer>> toCancel;
        bool stop;
        {
            std::lock_guard lock(mutex);
            newTransfers.swap(incoming);
            toCancel.swap(cancels);
            stop = stopping && !stopped;
        }
        deliveredThisRound = 0;
        {
            std::lock_guard curlLock(curlMutex);
            for (auto& transfer : newTransfers) start(transfer);
            for (auto& transfer : toCancel) {
                if (transfer->easy && running.count(transfer->easy)) finish(transfer->easy, cancelledError());
            }
            if (stop && (!configuration.isBackground() || running.empty())) stopTransfers();
            settle();
        }
        if (deliveredThisRound > 0) return;
        epoll_event events[16];
        const int count = epoll_wait(epollFd, events, 16, 1000);
        std::lock_guard curlLock(curlMutex);
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            std::uint64_t drained;
            if (fd == wakeFd || fd == timerFd) {
                // A nudge is looked at by the next round (new transfers); a time-out below.
                [[maybe_unused]] auto read = ::read(fd, &drained, sizeof drained);
                if (fd == timerFd) armedDue.reset();
                continue;
            }
            int mask = 0;
            if (events[i].events & (EPOLLIN | EPOLLHUP)) mask |= CURL_CSELECT_IN;
            if (events[i].events & EPOLLOUT) mask |= CURL_CSELECT_OUT;
            if (events[i].events & EPOLLERR) mask |= CURL_CSELECT_ERR;
            action(fd, mask);
        }
        settle();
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
        curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, &Engine::onSocket);
        curl_multi_setopt(m, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, &Engine::onTimeout);
        curl_multi_setopt(m, CURLMOPT_TIMERDATA, this);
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
        if (stop) {
            std::lock_guard curlLock(curlMutex);
            stopTransfers();
        }
    }

    // ---- under curlMutex, on whichever thread drives the transfers ----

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

    void action(curl_socket_t socket, int mask) {
        int stillRunning = 0;
        curl_multi_socket_action(multi, socket, mask, &stillRunning);
    }

    // After libcurl was driven: serves the time-out it asked for at once (a transfer just
    // added asks for one), hands the ended transfers over, and sets the timer for libcurl's
    // next time-out, so that the session's thread is not woken for a time-out due now.
    void settle() {
        for (int round = 0; round < 8 && curlDue && *curlDue <= std::chrono::steady_clock::now(); ++round) {
            curlDue.reset();
            action(CURL_SOCKET_TIMEOUT, 0);
        }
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
        // The timer is set only when libcurl's time-out comes sooner than it would fire: one that
        // fires early, or for a time-out since dropped, only makes the next round look again.
        // Each request moves its transfer's time-out later, so most need no system call here.
        if (!curlDue || (armedDue && *armedDue <= *curlDue)) return;
        armedDue = curlDue;
        itimerspec spec{};
        auto since = curlDue->time_since_epoch();
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        spec.it_value.tv_sec = seconds.count();
        spec.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;  // 0 disarms
        timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    // libcurl's socket callback: the epoll set follows what each socket waits for. A thread
    // asleep in epoll_wait hears sockets added meanwhile.
    static int onSocket(CURL*, curl_socket_t socket, int what, void* user, void* known) {
        auto* self = static_cast<Engine*>(user);
        if (what == CURL_POLL_REMOVE) {
            epoll_ctl(self->epollFd, EPOLL_CTL_DEL, socket, nullptr);
            curl_multi_assign(self->multi, socket, nullptr);
            return 0;
        }
        epoll_event event{};
        event.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
        event.data.fd = socket;
        if (known) {
            epoll_ctl(self->epollFd, EPOLL_CTL_MOD, socket, &event);
            return 0;
        }
        // A descriptor number closed and opened again may still be in the set.
        if (epoll_ctl(self->epollFd, EPOLL_CTL_ADD, socket, &event) != 0 && errno == EEXIST)
            epoll_ctl(self->epollFd, EPOLL_CTL_MOD, socket, &event);
        curl_multi_assign(self->multi, socket, self);
        return 0;
    }

    // libcurl's timer callback: noted here, set once libcurl returns (settle()).
    static int onTimeout(CURLM*, long ms, void* user) {
        auto* self = static_cast<Engine*>(user);
        if (ms < 0) self->curlDue.reset();
        else self->curlDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        return 0;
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
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.substr(0, 5) == "HTTP/") {
            transfer->responseHeaders.clear();  // a new reply head (redirect, 100 Continue)
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            auto value = line.substr(colon + 1);
            auto first = value.find_first_not_of(" \t");
            transfer->responseHeaders.emplace_back(std::string(line.substr(0, colon)),
                                                   first == std::string_view::npos ? std::string()
                                                                                   : std::string(value.substr(first)));
        }
        return size * count;
    }

    // A handle with the options every request of the session shares.
    CURL* newHandle() const {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        if (!configuration.reusesConnections) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        // A declared length over the cap fails before the body is read.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(configuration.maxReplyBytes));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::onBody);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        return easy;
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
        } else {
            easy = newHandle();
        }
        // A handle from the pool keeps the session's options; every option a request sets
        // differently is set below, each time.
        const URLRequest& request = transfer->request;
        transfer->easy = easy;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());

        double seconds = request.timeoutInterval > 0 ? request.timeoutInterval : configuration.timeoutIntervalForRequest;
        if (!(seconds > 0) || !std::isfinite(seconds)) seconds = kDefaultTimeoutSeconds;
        // A setting may ask for any number; beyond a year is as good as never, and converts.
        seconds = std::min(seconds, kLongestTimeoutSeconds);
        long millis = std::max(1L, static_cast<long>(seconds * 1000));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, millis);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, millis);

        // HTTPGET and POST also undo an earlier request's NOBODY.
        const std::string& method = request.httpMethod;
        const char* customMethod = nullptr;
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
            if (method != "POST") customMethod = method.c_str();
        }
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, customMethod);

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
    std::vector<std::shared_ptr<Transfer>> incoming;
    std::vector<std::shared_ptr<Transfer>> cancels;
    std::size_t inFlight = 0;
    bool stopping = false;
    bool stopped = false;
    std::atomic<std::uint64_t> nudges{0};

    const int epollFd;  // libcurl's sockets, the wake-up and the timer
    const int wakeFd;   // eventfd: nudges
    const int timerFd;  // libcurl's next time-out

    // Taken before `mutex`, never inside it.
    std::mutex curlMutex;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> running;
    std::vector<CURL*> pool;
    std::optional<std::chrono::steady_clock::time_point> curlDue;   // libcurl's next time-out
    std::optional<std::chrono::steady_clock::time_point> armedDue;  // when the timer fires

    // The queue's thread only.
    int deliveredThisRound = 0;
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
