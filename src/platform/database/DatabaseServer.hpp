#pragma once
// The in-process database server: one tree and the clients connected to it. The process's
// server stands behind Database::database(); tests and tools may make more.
#include <filesystem>
#include <memory>
#include <string>

namespace platform::database {

class Database;
namespace detail {
class ServerCore;
}

class DatabaseServer {
public:
    // An empty server kept in memory.
    static std::shared_ptr<DatabaseServer> create(std::string name = "default");
    // A server that starts from `file` (when it exists) and keeps its tree there: written a
    // moment after changes, on flush(), and when the server goes. An unreadable file is moved
    // aside (".corrupt") and the server starts empty.
    static std::shared_ptr<DatabaseServer> open(const std::filesystem::path& file, std::string name = "default");

    // A new client (another device, in effect).
    std::shared_ptr<Database> connect();
    // Writes the tree to its file now; true when written or nothing to write.
    bool flush();
    std::filesystem::path file() const;

    explicit DatabaseServer(std::shared_ptr<detail::ServerCore> core) : core_(std::move(core)) {}

private:
    friend class DatabaseTestHooks;
    friend class DatabaseService;
    std::shared_ptr<detail::ServerCore> core_;
};

}  // namespace platform::database
