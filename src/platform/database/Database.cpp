#include "platform/database/Database.hpp"

#include <mutex>

#include "platform/database/DatabasePath.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "platform/database/ServerCore.hpp"
#include "platform/runtime/CallTrace.hpp"

namespace platform::database {

namespace {
struct ProcessSetup {
    std::mutex mutex;
    DatabaseOptions options;
    std::shared_ptr<DatabaseServer> server;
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
    static const std::shared_ptr<Database> client = processServer()->connect();
    return *client;
}

Database::Database(PassKey, std::shared_ptr<detail::ServerCore> core)
    : core_(std::move(core)), clientId_(core_->addClient()) {}

Database::~Database() { core_->removeClient(clientId_); }

DatabaseReference Database::reference() { return DatabaseReference(shared_from_this(), {}, {}, std::nullopt); }

DatabaseReference Database::reference(std::string_view path) {
    detail::Path keys;
    std::string error;
    if (!detail::parsePath(path, true, keys, error))
        return DatabaseReference(shared_from_this(), {}, {}, DatabaseError{DatabaseError::Code::invalidPath, error});
    return DatabaseReference(shared_from_this(), std::move(keys), {}, std::nullopt);
}

}  // namespace platform::database
