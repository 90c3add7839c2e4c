#pragma once
// The realtime-database client. Rules:
// - Every callback (events, single reads, write completions, cancellations) runs on the main
//   queue, never inside the call that asked for it.
// - Every function may be called from any thread.
// - Writes apply on the server at once; the events they cause reach every client's observers
//   in the order the writes happened.
// - Bad input never stops the program: an invalid key or value is reported through the
//   completion or cancel callback (or the console when none was given).
// The process's client is Database::database(), connected on first use to the process's
// server (in memory, or kept in the file given to configure()), or to the database service
// named by the options' link. Over the network the rules hold per observed location (its
// events in the order its writes happened); the client's own writes are seen by its observers
// and reads at once, before the service has them, and taken back if the service refuses them;
// a write that cannot reach the service is kept and sent, in order, when it can; a read that
// gets no answer is cancelled ("disconnected").
#include <cstdint>
#include <filesystem>
#include <string>
#include <memory>
#include <string_view>

#include "platform/database/DatabaseReference.hpp"

namespace platform::database {

class DatabaseServer;
namespace detail {
class DatabaseTransport;
}

struct DatabaseOptions {
    // Where the process's server keeps its tree; empty keeps it in memory only.
    std::filesystem::path file;
    // The database service's link ("http://127.0.0.1:8081/"): when set, the client reaches
    // the tree there over the network instead of keeping its own (and `file` is not used).
    std::string link;
    // The service's secret (deployment setting "databaseSecret"), sent with every request as
    // the hosted protocol's "auth" parameter; empty for a service that asks none.
    std::string auth;
    // How long a single read may wait for a service that does not answer before it is cancelled.
    double readTimeoutSeconds = 30;
};

class Database : public std::enable_shared_from_this<Database> {
public:
    // The process's client, made on first use.
    static Database& database();
    // Sets up the process's server; only before the first database() call. False when too late.
    static bool configure(const DatabaseOptions& options);
    // Writes the process's tree to its file now (the executable does so as it ends), or over the
    // network waits up to `seconds` for the writes still on their way; true when all are done,
    // else `problem` (optional) says what is not: the file, or how many writes and why.
    static bool flush(double seconds = 3, std::string* problem = nullptr);
    // Whether the process's client still waits for the service's answer to a write or a single
    // read (their callbacks then still have to come); false with no client yet, and for a
    // server in the process, which answers at once.
    static bool requestsPending();
    // A client of the database service at `options.link` (another device, in effect).
    static std::shared_ptr<Database> connect(const DatabaseOptions& options);

    DatabaseReference reference();
    // A location from a path of keys joined by "/" ("Users/7"); "" or "/" is the root.
    DatabaseReference reference(std::string_view path);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    struct PassKey {
    private:
        PassKey() = default;
        friend class DatabaseServer;
        friend class Database;
    };
    Database(PassKey, std::shared_ptr<detail::DatabaseTransport> transport);

private:
    // The server behind database(), made on first use from the configured options.
    static std::shared_ptr<DatabaseServer> processServer();
    // Forgets the process's client, server and options (tests: one process, many cases).
    static void resetProcessDatabase();
    // Tests: the process's client reaches `server` through the service at `options.link`.
    static void useHostedServer(const DatabaseOptions& options, std::shared_ptr<DatabaseServer> server);
    static DatabaseOptions processOptions();
    friend class DatabaseQuery;
    friend class DatabaseReference;
    friend class DatabaseTestHooks;
    // Shared with nobody but the handles, which hold it weakly.
    std::shared_ptr<detail::DatabaseTransport> transport_;
};

}  // namespace platform::database
