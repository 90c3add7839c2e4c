#pragma once
// The database service: a DatabaseServer reachable over HTTP on loopback, for clients in other
// processes (NetworkTransport.hpp has the protocol). A development service, never part of the
// application. Rules:
// - It listens on a loopback address only: the host's every address is checked, not its text.
//   A request addresses a location of the tree by its path and nothing else (no files, no
//   other folders).
// - With a secret, a request without it (the query parameter "auth") gets 401, the tree
//   unseen. The secret is never written to a log or a reply.
// - A request it cannot take (bad path, key, JSON, UTF-8, too deep, a write that would make
//   the tree larger than it may grow) gets 400 with {"error", "code"}; a write larger than
//   `maxWriteBytes` 413, before it is read; a refused location 401. Nothing a client sends
//   stops the service.
// - A write is answered with its echo (POST: the new key), or 204 without a body when the
//   request asks "print=silent"; either way with the write's number (header
//   detail::kWriteNumberHeader). Writes and markers (broadcastKeepAlive) are numbered in one
//   count that starts from the service's start time (ServerCore::raiseCount); a write that
//   changes nothing takes a number too.
// - Streams hold no thread (HttpServer.hpp): thousands stay open while every other request is
//   served. A write reaches each stream as one "put" (a "patch" for an update of children),
//   streams get a keep-alive after 15 s of silence, so dead peers are noticed on both sides,
//   and a stream whose reader falls far behind is ended (it reconnects and starts afresh).
//   Every event has an id, the count: a write's events its number, a stream's first "put" the
//   count its value holds, a keep-alive the count when it is sent. The service numbers writes
//   and hands their events to the streams in one order, under the tree's lock, so an event of
//   id k comes after the events of every write numbered up to k: a stream that has shown id k
//   has passed every such write. A write that changed nothing there sends no event; the next
//   event or keep-alive passes it.
// - The tree is the server's: with a file, it survives a restart of the service, and a write
//   answered 200 survives the service being killed (DatabaseFile.hpp); a write the server
//   cannot keep (its disk full) gets 507, never 200.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "service/HttpServer.hpp"

namespace platform::database {
class DatabaseServer;
}

namespace service {

using platform::database::DatabaseServer;

struct DatabaseServiceOptions {
    std::string secret;  // empty: requests need none
    std::size_t maxWriteBytes = 16u << 20;  // one request's body
    std::size_t maxTreeBytes = 64u << 20;  // the whole tree, as JSON text (about)
    HttpLimits http;
};

class DatabaseService {
public:
    explicit DatabaseService(std::shared_ptr<DatabaseServer> server, DatabaseServiceOptions options = {});
    ~DatabaseService();
    DatabaseService(const DatabaseService&) = delete;
    DatabaseService& operator=(const DatabaseService&) = delete;

    // Listens on `host` (a name or address of this machine only) and `port` (0: a free one);
    // false and why (in `error`, if given) when it cannot.
    bool start(const std::string& host = "127.0.0.1", int port = 0, std::string* error = nullptr);
    // Closes every stream and connection; the server and its tree stay.
    void stop();
    int port() const;
    // "http://127.0.0.1:<port>/", the link clients take as "databaseLink".
    std::string link() const;
    // The HTTP server, to add routes of other development services before start().
    HttpServer& http();

    // Test hooks: sends every open stream a keep-alive with a new id (after everything sent to
    // it so far) and returns that id; the number of open streams.
    std::uint64_t broadcastKeepAlive();
    std::size_t streamCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The address `host` resolves to when every address it resolves to is of this machine only
// (127.0.0.0/8, ::1); nothing otherwise, also when it does not resolve.
std::optional<std::string> loopbackAddress(const std::string& host);
inline bool isLoopbackHost(const std::string& host) { return loopbackAddress(host).has_value(); }

}  // namespace service
