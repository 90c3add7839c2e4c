#pragma once
// Test hooks of the realtime database, apart from its API: reach the process's server, act as
// another device, hold and reorder what a client is told, refuse locations, look at the tree.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::database {

class Database;
class DatabaseServer;
struct DatabaseOptions;

class DatabaseTestHooks {
public:
    // The server behind Database::database().
    static std::shared_ptr<DatabaseServer> processServer();
    // Forgets the process's client, server and options: the next database() starts afresh, and
    // configure() may be called again. References still held keep their old client.
    static void resetProcessDatabase();
    // Another device: a second client on the same server (over the network when the process's
    // client is).
    static std::shared_ptr<Database> connectAnotherDevice(const std::shared_ptr<DatabaseServer>& server);
    static std::shared_ptr<Database> connectAnotherDevice();

    // From now on the client's callbacks wait instead of reaching the main queue.
    static void holdDelivery(Database& client);
    static std::size_t heldCount(Database& client);
    // Hands the waiting callbacks to the main queue in order and stops holding.
    static void releaseDelivery(Database& client);
    // The same, last one first.
    static void releaseDeliveryReversed(Database& client);
    // The same, in the given order of indexes into the waiting list; the others never come.
    static void releaseDelivery(Database& client, const std::vector<std::size_t>& order);
    // The waiting callbacks never come; holding goes on.
    static void dropHeld(Database& client);

    // Reads and writes at and below `path` are refused from now on (like the service's access
    // rules); observers there are cancelled.
    static void denyAccess(DatabaseServer& server, std::string_view path);
    // From now on the server's file puts its journal and folder on the disk with `sync`
    // (fdatasync's contract: 0, or -1 with errno set) instead of the system's calls; empty:
    // the system's calls again. A disk that fails its syncs, for the file's tests.
    static void useDiskSync(DatabaseServer& server, std::function<int(int fd)> sync);
    // A copy of the tree at `path` (null when nothing is stored).
    static nlohmann::json dump(const DatabaseServer& server, std::string_view path = "");
    static nlohmann::json dump(std::string_view path = "");
    // Continuous observers registered on the server, all clients together.
    static std::size_t observerCount(const DatabaseServer& server);
    static std::size_t observerCount();
    // The continuous observers one client holds.
    static std::size_t observerCount(Database& client);

    // Over the network: the process's client reaches `server` through the service at
    // `options.link` (started by the test), and the hooks above that take no server use it.
    static void useHostedServer(const DatabaseOptions& options, std::shared_ptr<DatabaseServer> server);
    // Whether a network client has no request waiting or in flight and every stream has its
    // first value (always true for an embedded client).
    static bool networkIdle(Database& client);
    // Whether every stream of a network client has passed the service's count `count` (an
    // event or keep-alive of that id, or a later one).
    static bool streamsReached(Database& client, std::uint64_t count);
};

}  // namespace platform::database
