#pragma once
// Test hooks of the realtime database, apart from its API: reach the process's server, act as
// another device, hold and reorder what a client is told, refuse locations, look at the tree.
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::database {

class Database;
class DatabaseServer;

class DatabaseTestHooks {
public:
    // The server behind Database::database().
    static std::shared_ptr<DatabaseServer> processServer();
    // Forgets the process's client, server and options: the next database() starts afresh, and
    // configure() may be called again. References still held keep their old client.
    static void resetProcessDatabase();
    // Another device: a second client on the same server.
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
    // A copy of the tree at `path` (null when nothing is stored).
    static nlohmann::json dump(const DatabaseServer& server, std::string_view path = "");
    static nlohmann::json dump(std::string_view path = "");
    // Continuous observers registered on the server, all clients together.
    static std::size_t observerCount(const DatabaseServer& server);
    static std::size_t observerCount();
};

}  // namespace platform::database
