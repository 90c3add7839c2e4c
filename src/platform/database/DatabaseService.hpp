#pragma once
// The database service: a DatabaseServer reachable over HTTP on loopback, for clients in other
// processes (NetworkTransport.hpp has the protocol). A development service, never part of the
// application. Rules:
// - It listens on a loopback address only; a request addresses a location of the tree by its
//   path and nothing else (no files, no other folders).
// - A request it cannot take (bad path, key, JSON, UTF-8, too large or deep) gets 400 with
//   {"error", "code"}; a refused location 401. Nothing a client sends stops the service.
// - Each stream holds one of the server's threads until its client goes or the service stops;
//   streams get a keep-alive every 15 s, so dead peers are noticed on both sides.
// - The tree is the server's: with a file, it survives a restart of the service.
#include <cstdint>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace platform::database {

class DatabaseServer;

class DatabaseService {
public:
    explicit DatabaseService(std::shared_ptr<DatabaseServer> server);
    ~DatabaseService();
    DatabaseService(const DatabaseService&) = delete;
    DatabaseService& operator=(const DatabaseService&) = delete;

    // Listens on `host` (a loopback address) and `port` (0: a free one) on a thread of its own.
    bool start(const std::string& host = "127.0.0.1", int port = 0);
    // Closes every stream and connection; the server and its tree stay.
    void stop();
    int port() const;
    // "http://127.0.0.1:<port>/", the link clients take as "databaseLink".
    std::string link() const;
    // The HTTP server, to add routes of other development services before start().
    httplib::Server& http();

    // Test hooks: sends every open stream a keep-alive with a new id (after everything sent to
    // it so far) and returns that id; the number of open streams.
    std::uint64_t broadcastKeepAlive();
    std::size_t streamCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Whether `host` names this machine only (127.0.0.0/8, ::1, "localhost").
bool isLoopbackHost(const std::string& host);

}  // namespace platform::database
