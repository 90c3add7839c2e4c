/*
 * Wraps one shared core, which holds the tree, for its owner and its clients. create() and open()
 * each make a new core, and every connect() puts another client on that same core.
 */
#include "platform/database/DatabaseServer.hpp"

#include "platform/database/Database.hpp"
#include "platform/database/EmbeddedTransport.hpp"
#include "platform/database/ServerCore.hpp"

namespace platform::database {

std::shared_ptr<DatabaseServer> DatabaseServer::create(std::string name) {
    return std::make_shared<DatabaseServer>(std::make_shared<detail::ServerCore>(std::move(name)));
}

std::shared_ptr<DatabaseServer> DatabaseServer::open(const std::filesystem::path& file, std::string name,
                                                     FilePolicy policy, std::string* problem) {
    auto core = std::make_shared<detail::ServerCore>(std::move(name));
    // attachFile() returns a reason only when it refuses; the new core is then dropped and the
    // caller gets null, with the reason copied out if `problem` was given.
    if (auto refused = core->attachFile(file, policy == FilePolicy::refuseWrites)) {
        if (problem) *problem = *refused;
        return nullptr;
    }
    return std::make_shared<DatabaseServer>(std::move(core));
}

std::shared_ptr<Database> DatabaseServer::connect() {
    return std::make_shared<Database>(Database::PassKey{}, std::make_shared<detail::EmbeddedTransport>(core_));
}

bool DatabaseServer::flush(std::string* problem) { return core_->flush(problem); }

std::filesystem::path DatabaseServer::file() const { return core_->file(); }

}  // namespace platform::database
