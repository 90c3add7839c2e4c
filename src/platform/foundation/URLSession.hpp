#pragma once
// URL sessions over libcurl. Rules:
// - Every session has its own serial queue (`delegateQueue()`); completions run there, never
//   on main and never inside the call that started the task.
// - A task starts on `resume()`. Its completion runs exactly once: with the reply, or with a
//   transport error (refused connection, time-out, dropped connection, bad link) and no data,
//   or with `cancelled` when the task is cancelled, dropped before it was resumed, or its
//   session goes away first. A reply body larger than `maxReplyBytes` is a transport error
//   (`dataLengthExceedsMaximum`); it is never held whole.
// - A task made without a completion (what a background session takes) is sent all the same;
//   nobody hears of its outcome.
// - Sessions whose configuration allows it keep connections open and reuse them, at most
//   `httpMaximumConnectionsPerHost` per host. Safe to use from any thread.
// - `resume()` sends the request from the calling thread (an upload over 64 KiB excepted, which
//   the session's thread sends); the session's thread waits for the reply.
// - libcurl and the TLS library beneath it are set up once per process, on the thread that
//   makes the first session, unless the process defers that (`deferLibrarySetUp()`): sessions
//   then take tasks, and cancel them, as always, but start none until `setUpLibrary()`.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URLRequest.hpp"

namespace platform::runtime {
class SerialQueue;
}

namespace platform::foundation {

struct URLSessionConfiguration {
    // Requests time out after `timeoutIntervalForRequest` seconds unless they set their own:
    // 30, or the deployment setting "requestTimeoutSeconds" when it holds a positive number.
    static URLSessionConfiguration defaultConfiguration();
    // A session for transfers nobody waits for; one live session per identifier.
    static URLSessionConfiguration background(std::string identifier);

    std::string identifier;  // empty unless background
    bool isBackground() const { return !identifier.empty(); }
    double timeoutIntervalForRequest = 30;
    // The largest reply body taken: 64 MiB (far above any reply the back end sends, far below
    // what would starve the device), or the deployment setting "maxReplyBytes" when it holds a
    // positive number.
    std::size_t maxReplyBytes = 64u << 20;
    int httpMaximumConnectionsPerHost = 6;
    bool reusesConnections = true;
};

class URLSessionDataTask;

class URLSession {
public:
    using Completion = std::function<void(std::optional<Bytes> data, std::optional<HTTPURLResponse> response,
                                          std::optional<URLError> error)>;

    // The process-wide session with the default configuration; lives as long as the process.
    static URLSession& shared();

    // Before the first session: the process sets the network library up later, on its main
    // thread, with `setUpLibrary()` (a terminal prints its first screen first). The TLS
    // library keeps state for the thread that sets it up, so that thread is one that lives
    // until the process ends. No effect once the library is set up.
    static void deferLibrarySetUp();
    // Sets the library up on the calling thread, once, and lets the sessions start their
    // tasks. Waiting for a session's tasks (`waitUntilTasksFinished`, a background session
    // going away) sets it up too, so no wait is for a set-up nobody asked for.
    static void setUpLibrary();
    // For what drives libcurl without a session (LoopCurl): sets the library up now unless the
    // process defers it, and says whether it is set up.
    static bool prepareLibrary();
    // Runs `task` once the library is set up: at once, on the calling thread, when it is;
    // otherwise on the thread that sets it up, right after.
    static void whenLibrarySetUp(std::function<void()> task);

    explicit URLSession(URLSessionConfiguration configuration);
    // A session with tasks in flight cancels them (their completions run with `cancelled`);
    // a background session lets them finish first, each within its time-out.
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, Completion completion);
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request);

    const URLSessionConfiguration& configuration() const;
    runtime::SerialQueue& delegateQueue();
    // Blocks until no resumed task is in flight or the real-time limit passes; true when idle.
    // For shutdown: lets a background transfer reach the server before the process ends.
    bool waitUntilTasksFinished(double seconds);

    struct Engine;

private:
    friend class URLSessionDataTask;
    std::shared_ptr<Engine> engine_;
};

class URLSessionDataTask {
public:
    enum class State { suspended, running, completed };
    ~URLSessionDataTask();
    URLSessionDataTask(const URLSessionDataTask&) = delete;
    URLSessionDataTask& operator=(const URLSessionDataTask&) = delete;

    void resume();
    void cancel();
    State state() const;
    const URLRequest& originalRequest() const;

    struct Private;

private:
    friend class URLSession;
    URLSessionDataTask(std::shared_ptr<URLSession::Engine> engine, URLRequest request,
                       URLSession::Completion completion);
    std::shared_ptr<URLSession::Engine> engine_;
    std::shared_ptr<Private> private_;  // holds the request, once
};

}  // namespace platform::foundation
