#include "platform/database/Database.hpp"

#include <mutex>

#include "platform/database/DatabasePath.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "platform/database/DatabaseTransport.hpp"
#include "platform/runtime/CallTrace.hpp"

namespace platform::database {

namespace {
struct ProcessSetup {
    std::mutex mutex;
    DatabaseOptions options;
    std::shared_ptr<DatabaseServer> server;
    std::shared_ptr<Database> client;
};
ProcessSetup& setup() {
    static ProcessSetup value;
    return value;
}
}  // namespace

std::shared_ptr<DatabaseServer> Database::processServer() {
    auto& s = setup();
    std::lock_guard lock(s.mutex);
    if (!s.server)
        s.server = s.options.file.empty() ? DatabaseServer::create() : DatabaseServer::open(s.options.file);
    return s.server;
}

bool Database::configure(const DatabaseOptions& options) {
    runtime::traceCall("database.configure");
    auto& s = setup();
    std::lock_guard lock(s.mutex);
    if (s.server) return false;
    s.options = options;
    return true;
}

bool Database::flush() {
    std::shared_ptr<DatabaseServer> server;
    {
        auto& s = setup();
        std::lock_guard lock(s.mutex);
        server = s.server;
    }
    return server ? server->flush() : true;
}

Database& Database::database() {
    auto server = processServer();
    auto& s = setup();
    std::lock_guard lock(s.mutex);
    if (!s.client) s.client = server->connect();
    return *s.client;
}

void Database::resetProcessDatabase() {
    std::shared_ptr<DatabaseServer> server;
    std::shared_ptr<Database> client;
    {
        auto& s = setup();
        std::lock_guard lock(s.mutex);
        server = std::move(s.server);
        client = std::move(s.client);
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
    if (!detail::parsePath(path, true, keys, error))
        return DatabaseReference(shared_from_this(), {}, {}, DatabaseError{DatabaseError::Code::invalidPath, error});
    return DatabaseReference(shared_from_this(), std::move(keys), {}, std::nullopt);
}

}  // namespace platform::database
