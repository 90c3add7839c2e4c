#pragma once
// The in-process database server: one tree and the clients connected to it. The process's
// server stands behind Database::database(); tests and tools may make more.
#include <filesystem>
#include <memory>
#include <string>

namespace service {
class DatabaseService;
}

namespace platform::database {

class Database;
namespace detail {
class ServerCore;
}

class DatabaseServer {
public:
    // An empty server kept in memory.
    static std::shared_ptr<DatabaseServer> create(std::string name = "default");
    // What a server does when its file fails it.
    enum class FilePolicy {
        // The process's own store: a write the file cannot take still applies, kept in memory
        // until the whole tree can be written (tried again and again, said in the log); a place
        // that cannot hold the file leaves the tree in memory only (said in the log and by flush()).
        keepInMemory,
        // A service: such a write is refused (storageFailed, never acknowledged), and a place
        // that cannot hold the file stops open().
        refuseWrites,
    };
    // A server that starts from `file` (when it exists) and its journal, and keeps its tree
    // there: every write journaled before it applies (a killed process loses none; the journal
    // reaches the disk within a tenth of a second), the whole tree written a moment after
    // changes, on flush(), and when the server goes. An unreadable file is moved aside under a
    // name of its own (".corrupt", ".corrupt.2", ...) and the server starts from the journal;
    // journal records and parts of the file it would refuse are left out, said in the log, the
    // file or segment kept aside the same way. A disk too full for the tree does not stop it.
    // Null only with refuseWrites, when the place cannot hold the file (or holds a name that
    // reads as a journal segment but is not one): `problem` says why.
    static std::shared_ptr<DatabaseServer> open(const std::filesystem::path& file, std::string name = "default",
                                                FilePolicy policy = FilePolicy::keepInMemory,
                                                std::string* problem = nullptr);

    // A new client (another device, in effect).
    std::shared_ptr<Database> connect();
    // Writes the tree to its file now; true when written or nothing to write, else `problem`
    // (optional) says what failed.
    bool flush(std::string* problem = nullptr);
    std::filesystem::path file() const;

    explicit DatabaseServer(std::shared_ptr<detail::ServerCore> core) : core_(std::move(core)) {}

private:
    friend class DatabaseTestHooks;
    friend class ::service::DatabaseService;
    std::shared_ptr<detail::ServerCore> core_;
};

}  // namespace platform::database
