/*
 * Keeps the process's client and server behind one mutex and makes them on first use from the
 * stored options. With a link the client reaches a service over the network; without one it
 * connects to a server held here, in memory or backed by a file. Flushing copies the shared
 * pointers under the lock and works after releasing it.
 */
#include "platform/database/Database.hpp"

#include <mutex>

#include "platform/database/DatabasePath.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "platform/database/DatabaseTransport.hpp"
#include "platform/database/NetworkTransport.hpp"
#include "platform/runtime/CallTrace.hpp"

namespace platform::database {

namespace {
struct ProcessSetup {
    std::mutex mutex;
    DatabaseOptions options;
    std::shared_ptr<DatabaseServer> server;
    std::shared_ptr<Database> client;
    // Tests: the server behind the service the link names, for the test hooks.
    std::shared_ptr<DatabaseServer> hosted;
};
ProcessSetup& setup() {
    static ProcessSetup value;
    return value;
}
}  // namespace

std::shared_ptr<DatabaseServer> Database::processServer() {
    auto& s = setup();
    std::lock_guard lock(s.mutex);
    if (!s.options.link.empty()) return s.hosted;  // the tree is the service's
    if (!s.server)
        s.server = s.options.file.empty() ? DatabaseServer::create() : DatabaseServer::open(s.options.file);
    return s.server;
}

// Leaves an existing client alone, so the options count for a client made afterwards.
void Database::useHostedServer(const DatabaseOptions& options, std::shared_ptr<DatabaseServer> server) {
    auto& s = setup();
    std::lock_guard lock(s.mutex);
    s.options = options;
    s.hosted = std::move(server);
}

DatabaseOptions Database::processOptions() {
    auto& s = setup();
    std::lock_guard lock(s.mutex);
    return s.options;
}

std::shared_ptr<Database> Database::connect(const DatabaseOptions& options) {
    detail::NetworkOptions network;
    network.link = options.link;
    network.auth = options.auth;
    network.readTimeoutSeconds = options.readTimeoutSeconds;
    // The constructor is public for make_shared, but only Database and DatabaseServer can create
    // the PassKey.
    return std::make_shared<Database>(PassKey{}, std::make_shared<detail::NetworkTransport>(std::move(network)));
}

bool Database::configure(const DatabaseOptions& options) {
    runtime::traceCall("database.configure");
    auto& s = setup();
    std::lock_guard lock(s.mutex);
    // The server chose memory or file when it was made, so later options could not move its tree.
    if (s.server) return false;
    s.options = options;
    return true;
}

bool Database::flush(double seconds, std::string* problem) {
    std::shared_ptr<DatabaseServer> server;
    std::shared_ptr<Database> client;
    {
        auto& s = setup();
        std::lock_guard lock(s.mutex);
        // The copies keep both alive once the lock is gone, so a long wait does not block other
        // callers.
        server = s.server;
        client = s.client;
    }
    std::string undelivered, unwritten;
    // Nothing is created just to be flushed: a missing client or server counts as done.
    bool delivered = client ? client->transport_->flushWrites(seconds, undelivered) : true;
    bool written = server ? server->flush(&unwritten) : true;
    // Two messages are joined as "a; b"; with one or none, no separator is added.
    if (problem) *problem = undelivered.empty() || unwritten.empty() ? undelivered + unwritten : undelivered + "; " + unwritten;
    return delivered && written;
}

bool Database::requestsPending() {
    std::shared_ptr<Database> client;
    {
        auto& s = setup();
        std::lock_guard lock(s.mutex);
        client = s.client;
    }
    return client && client->transport_->requestsPending();
}

Database& Database::database() {
    auto& s = setup();
    {
        // Asked for on every read and write, from main and the reply queues alike.
        std::lock_guard lock(s.mutex);
        if (s.client) return *s.client;
    }
    // processServer() locks the same non-recursive mutex, so it has to run between the two locks.
    auto server = processServer();
    std::lock_guard lock(s.mutex);
    // Checked again, since another thread may have made the client in between.
    if (!s.client) s.client = s.options.link.empty() ? server->connect() : connect(s.options);
    return *s.client;
}

void Database::resetProcessDatabase() {
    std::shared_ptr<DatabaseServer> server;
    // Declared after the server, so it is released first, while the server is still held.
    std::shared_ptr<Database> client;
    {
        auto& s = setup();
        std::lock_guard lock(s.mutex);
        server = std::move(s.server);
        client = std::move(s.client);
        s.hosted.reset();
        s.options = DatabaseOptions{};
    }
    // Let go outside the lock: the client's teardown may reach the server.
}

Database::Database(PassKey, std::shared_ptr<detail::DatabaseTransport> transport) : transport_(std::move(transport)) {}

Database::~Database() = default;

DatabaseReference Database::reference() { return DatabaseReference(shared_from_this(), {}, {}, std::nullopt); }

DatabaseReference Database::reference(std::string_view path) {
    detail::Path keys;
    std::string error;
    // A bad path still gives a reference, with no keys and the error inside.
    if (!detail::parsePath(path, true, keys, error))
        return DatabaseReference(shared_from_this(), {}, {}, DatabaseError{DatabaseError::Code::invalidPath, error});
    return DatabaseReference(shared_from_this(), std::move(keys), {}, std::nullopt);
}

}  // namespace platform::database
