#pragma once
// The fake back end: a real HTTP server (cpp-httplib) on 127.0.0.1 with a port of its own,
// started by the test. It answers POSTs to "<base>/<endpoint>[/<rest>]" with replies scripted per
// endpoint (body, status, delay, dropped connection) and records every request: path, headers,
// body and, for multipart forms, the parsed parts. With a stateful handler attached it is also
// the development back end (DevBackend.hpp); scripted replies still win, so a test can break
// one endpoint of a working back end.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace devbackend {

struct ScriptedReply {
    int status = 200;
    std::string body;
    // With a charset, so that the server library leaves the body uncompressed (it compresses
    // the bare "application/json" for clients that accept it, which costs real time).
    std::string contentType = "application/json; charset=utf-8";
    double delaySeconds = 0;      // real time before the reply is written
    bool dropConnection = false;  // the head goes out, then the connection closes mid-body
    // Never answers while the back end runs; when it stops, the connection is dropped. What a
    // time-out is tested against: no machine is slow enough to let an answer through.
    bool neverAnswers = false;
    // Waits until releaseHeld() (then answers) or the back end stops (then drops).
    bool held = false;
    std::vector<std::pair<std::string, std::string>> headers;

    static ScriptedReply json(const nlohmann::json& value, int status = 200);
    static ScriptedReply text(std::string body, int status = 200, std::string contentType = "text/plain");
    static ScriptedReply hanging();
};

struct RecordedPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string target;    // as sent, with the query
    std::string endpoint;  // first segment after the base path ("all_users")
    std::string rest;      // what follows it after "/" ("42"), or empty
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                 // empty for a multipart form: see parts
    std::vector<RecordedPart> parts;  // a multipart form's parts, in order
    int remotePort = 0;               // the client's side of the connection

    std::optional<std::string> header(const std::string& name) const;
    // The body as JSON; discarded when it is not JSON.
    nlohmann::json json() const;
    const RecordedPart* part(const std::string& name) const;
};

class FakeBackend {
public:
    // The path every endpoint hangs below, as the client builds it.
    static constexpr const char* kBasePath = "app/backend/app/users/";
    // A request whose path (without its query) is longer is refused (414) before it is routed.
    static constexpr std::size_t kMaxPathBytes = 256;

    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;
    using GetHandler = std::function<std::optional<ScriptedReply>(const std::string& path)>;

    FakeBackend();
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    // Binds host:port (port 0: one the system picks) and serves on a thread of its own.
    bool start(const std::string& host = "127.0.0.1", int port = 0);
    // Closes the listening socket and every connection: the back end is down.
    void stop();
    bool isRunning() const;
    int port() const { return port_; }
    // "http://127.0.0.1:<port>/" and that followed by the base path.
    std::string hostLink() const;
    std::string baseLink() const;
    // Points the application's deployment settings at this server.
    void useForApplication() const;

    // Every later request to `endpoint` gets this reply (until scripted again).
    void reply(const std::string& endpoint, ScriptedReply reply);
    // The next request to `endpoint` gets this reply; queued ones go before the standing one.
    void replyOnce(const std::string& endpoint, ScriptedReply reply);
    void clearScripts();
    // Answers endpoints that have no script (the stateful mode); without one they get 404.
    void setHandler(Handler handler);
    // Answers GET requests (pictures, web pages).
    void setGetHandler(GetHandler handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& endpoint) const;
    std::size_t requestCount() const;
    // Waits in real time until at least `count` requests arrived.
    // Lets every held reply, waiting or still to come, answer.
    void releaseHeld();
    bool waitForRequests(std::size_t count, double seconds = 30.0) const;

private:
    ScriptedReply answer(const RecordedRequest& request);
    bool sleepUnlessStopping(double seconds);
    void waitUntilStopping();
    bool waitUntilReleased();

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::string host_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    bool released_ = false;
    std::map<std::string, ScriptedReply> standing_;
    std::map<std::string, std::deque<ScriptedReply>> once_;
    Handler handler_;
    GetHandler getHandler_;
    std::vector<RecordedRequest> requests_;
};

// Splits a request target into endpoint and rest, below the base path when it is there.
std::pair<std::string, std::string> splitEndpoint(const std::string& target);

}  // namespace devbackend
