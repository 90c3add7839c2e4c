#pragma once
// The HTTP/1.1 server of the development services on loopback (the database service and the
// push relay share one port). Event-driven (Boost.Asio and Beast): one thread reads and writes
// every connection, and handlers run on a small pool of worker threads (small requests of a
// quick route on that thread itself; bodies of 1 MB or more on a pool of half as many, so that
// a crowd of large writes never keeps a small request waiting for a worker), so an open event
// stream holds no thread and a slow client keeps nobody else waiting. Rules:
// - A connection has `headerSeconds` for each request's head (counted from when the server
//   starts waiting for it, idle time between requests included) and `bodySeconds` for its
//   body; a reply has `writeSeconds` to be taken. A client that misses one is disconnected.
// - A head larger than `maxHeaderBytes` or of more than `maxHeaderLines` lines is refused
//   (431) as soon as it is, however it is sent and before anything else is looked at; a body
//   larger than its route allows (413) from the head, before the body is read (a client that
//   asked to be told, "Expect: 100-continue", sends no body then). A body whose length the
//   head does not tell for sure (Transfer-Encoding with Content-Length, or not ending in
//   "chunked") is refused (400), one sent in a transfer coding other than "chunked" too (501).
// - With a secret, every request carries it as the query parameter "auth" or is refused (401)
//   before its body is read; handlers never see it.
// - At most `maxConnections` connections are open (0: as many as the descriptor limit allows,
//   less descriptors kept for the files of the process). When a new one comes at the cap, a
//   connection that has not yet shown the secret (with no secret: sent a whole head) is closed
//   to make room: the oldest that has sent nothing (and has nothing waiting to be read), else
//   the oldest of the others; when every one has shown it, the new one is answered 503 and
//   closed. A connection that has shown the secret is never closed for a newcomer, so
//   strangers holding connections never keep a client that knows the secret out.
// - What the connections that have not shown the secret hold (each a fixed cost, its head so
//   far with the parser's record of each line, and its buffer) is at most `maxStrangerBytes`
//   all together: past it the oldest of them is closed first. A connection holds no more
//   buffer than what waits in it while it waits for a client to send (none when idle).
// - A moment after connections, bodies or answers that held a few MB have gone, the freed
//   memory is given back to the system (malloc_trim, at most once a second, on a worker).
// - Routes match in the order added, by method and a pattern over the percent-decoded path
//   (RoutePattern.hpp); a path with a bad escape is refused (400), one no route takes gets 404.
// - A reply with a stream stays open and sends what its outbox is given, a "keep-alive" event
//   (the reply's own, when it has one) after `keepAliveSeconds` of silence, until either side
//   ends it.
// - What the server holds for its clients, the bodies it reads and handles, its replies and its
//   streams together, whatever their size, is counted against `maxQueuedBytes` (budget(),
//   SendBudget.hpp). A body is counted as it arrives (what has come of it and the buffer it
//   comes through), so one that comes slowly holds little and keeps nobody out. A body that is
//   not small (64 KB or more of the default 128 MB; as its head tells: its length, or the
//   route's limit when chunked) that would not fit in what is free now is refused (503,
//   "busy") from the head, before it is read. Past the budget, room is made by cutting the
//   connections whose replies have waited longest for their clients to take them (a
//   connection's next request is not read before its reply has gone), as a slow stream
//   reader's is; a body still arriving when that does not make room is refused (503) and its
//   connection closed. A request whose body came whole with its head is taken whatever the
//   server holds. A reply takes its body's place in the count; one of its own that is not
//   small and does not fit is not sent: the connection is cut. A handler refuses a large
//   shared reply the budget will not take (503), and a stream reader behind while the server
//   is over it is cut off (StreamOutbox.hpp). So clients that never read their replies or
//   never end their bodies hold at most about the budget, and small requests are answered
//   meanwhile.
// - Routes and the hook are added before start(); start() once, stop() ends every connection
//   and waits for the handlers that run.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/SendBudget.hpp"

namespace service {

class StreamOutbox;

struct HttpRequest {
    std::string method;
    std::string path;  // percent-decoded
    std::map<std::string, std::string> query;  // decoded, without "auth"
    std::string accept;  // the Accept header
    std::string body;
    std::vector<std::string> matches;  // [0] is the whole path, then what the pattern's "*" and "**" stood for
    // The handler runs on the server's own thread (a quick route, a small body): it must not
    // wait for anything, and declines (HttpReply::declined) what it cannot do at once.
    bool onServerThread = false;
};

struct HttpReply {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    // Set instead of `body`: a text shared with other replies and streams (counted once, by
    // whoever made it).
    std::shared_ptr<const std::string> sharedBody;
    // Set: the reply is an event stream fed by this outbox (status 200, no body).
    std::shared_ptr<StreamOutbox> stream;
    // With a stream: the keep-alive event it is sent after a silence, made then (unset: one
    // without an id).
    std::function<std::string()> keepAliveEvent;
    // Further lines of the head, each "Name: value" and ending in CRLF but the last.
    std::string headers;
    // Set by a handler on the server's thread: nothing was done, run it on a worker instead.
    bool declined = false;
};

struct HttpLimits {
    double headerSeconds = 10;
    double bodySeconds = 30;
    double writeSeconds = 60;
    double keepAliveSeconds = 15;
    std::size_t maxHeaderBytes = 16u << 10;
    std::size_t maxHeaderLines = 100;
    std::size_t maxConnections = 0;
    // Bodies being read and handled, replies and stream events held for clients, all together.
    std::size_t maxQueuedBytes = 128u << 20;
    // What connections that have not shown the secret hold, all together.
    std::size_t maxStrangerBytes = 32u << 20;
};

class HttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, HttpReply&)>;

    explicit HttpServer(HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // `pattern` is a RoutePattern the whole decoded path must match; what its "*" and "**"
    // stood for are the request's `matches` after the path.
    void route(const std::string& method, const std::string& pattern, std::size_t maxBodyBytes, Handler handler);
    // A route whose requests with a body of at most 4 KB are tried on the server's thread
    // first: a hop to a worker and back costs more than a small write, and what the write
    // queues for streams is written by that thread right after. Never with a hook set.
    void quickRoute(const std::string& method, const std::string& pattern, std::size_t maxBodyBytes, Handler handler);
    // Runs on the worker before each request's handler (tests: a service that answers slowly).
    void beforeEachRequest(std::function<void(const HttpRequest&)> hook);
    // Requests must carry `secret` as "auth" (empty: no secret asked).
    void requireSecret(std::string secret);

    // Listens on `address` (a numeric IP address) and `port` (0: a free one); false and why
    // (in `error`, if given) when it cannot.
    bool start(const std::string& address, int port, std::string* error = nullptr);
    void stop();
    int port() const;
    // The connection cap in force (after start()).
    std::size_t maxConnections() const;
    // What the server holds for its clients, against `maxQueuedBytes`.
    SendBudget budget() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace service
