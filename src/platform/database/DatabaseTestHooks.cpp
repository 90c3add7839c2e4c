/*
 * Reaches behind the database's public calls for tests, forwarding to Database's statics, to one
 * client's transport or to a server's core, and keeps no state of its own. Hooks that name no
 * server go through processServer(). To reorder callbacks a test calls holdDelivery, lets them
 * gather, then picks a release or dropHeld. Delivery hooks work on any transport, while
 * networkIdle and streamsReached look for a NetworkTransport.
 */
#include "platform/database/DatabaseTestHooks.hpp"

#include <numeric>

#include <nlohmann/json.hpp>

#include "platform/database/Database.hpp"
#include "platform/database/DatabasePath.hpp"
#include "platform/database/DatabaseServer.hpp"
#include "platform/database/DatabaseTransport.hpp"
#include "platform/database/NetworkTransport.hpp"
#include "platform/database/ServerCore.hpp"

namespace platform::database {

namespace {
// Only the keys come back: parsePath's result and error text stay here, so a test must pass a
// well-formed path.
detail::Path pathOf(std::string_view text) {
    detail::Path keys;
    std::string error;
    detail::parsePath(text, true, keys, error);
    return keys;
}
}  // namespace

std::shared_ptr<DatabaseServer> DatabaseTestHooks::processServer() { return Database::processServer(); }

void DatabaseTestHooks::resetProcessDatabase() { Database::resetProcessDatabase(); }

std::shared_ptr<Database> DatabaseTestHooks::connectAnotherDevice(const std::shared_ptr<DatabaseServer>& server) {
    return server->connect();
}

std::shared_ptr<Database> DatabaseTestHooks::connectAnotherDevice() {
    auto options = Database::processOptions();
    // A link in the process's options means its client is networked, so the second device connects
    // by the same options; without one it joins the in-process server.
    if (!options.link.empty()) return Database::connect(options);
    return processServer()->connect();
}

void DatabaseTestHooks::useHostedServer(const DatabaseOptions& options, std::shared_ptr<DatabaseServer> server) {
    Database::useHostedServer(options, std::move(server));
}

std::size_t DatabaseTestHooks::observerCount(Database& client) { return client.transport_->observerCount(); }

bool DatabaseTestHooks::networkIdle(Database& client) {
    // The cast gives null for any other transport, and the answer is then true, so a test waiting
    // on this goes on at once.
    auto* network = dynamic_cast<detail::NetworkTransport*>(client.transport_.get());
    return !network || network->idle();
}

bool DatabaseTestHooks::streamsReached(Database& client, std::uint64_t count) {
    auto* network = dynamic_cast<detail::NetworkTransport*>(client.transport_.get());
    return !network || network->streamsReached(count);
}

void DatabaseTestHooks::holdDelivery(Database& client) { client.transport_->hold(); }

std::size_t DatabaseTestHooks::heldCount(Database& client) { return client.transport_->heldCount(); }

void DatabaseTestHooks::releaseDelivery(Database& client) {
    client.transport_->release([](std::size_t count) {
        std::vector<std::size_t> order(count);
        // With three callbacks held this gives 0, 1, 2.
        std::iota(order.begin(), order.end(), std::size_t{0});
        return order;
    });
}

void DatabaseTestHooks::releaseDeliveryReversed(Database& client) {
    client.transport_->release([](std::size_t count) {
        std::vector<std::size_t> order(count);
        // Filling from the back turns three held callbacks into 2, 1, 0.
        std::iota(order.rbegin(), order.rend(), std::size_t{0});
        return order;
    });
}

void DatabaseTestHooks::releaseDelivery(Database& client, const std::vector<std::size_t>& order) {
    // The count is ignored, so the caller keeps its indexes below heldCount(); the lambda refers
    // to the caller's vector and is good only while that lives.
    client.transport_->release([&order](std::size_t) { return order; });
}

void DatabaseTestHooks::dropHeld(Database& client) { client.transport_->dropHeld(); }

void DatabaseTestHooks::denyAccess(DatabaseServer& server, std::string_view path) { server.core_->deny(pathOf(path)); }

void DatabaseTestHooks::useDiskSync(DatabaseServer& server, std::function<int(int fd)> sync) {
    server.core_->useDiskSync(std::move(sync));
}

nlohmann::json DatabaseTestHooks::dump(const DatabaseServer& server, std::string_view path) {
    return server.core_->dump(pathOf(path));
}

// The temporary server pointer lasts until the call ends, which keeps the server alive while its
// tree is copied.
nlohmann::json DatabaseTestHooks::dump(std::string_view path) { return dump(*processServer(), path); }

std::size_t DatabaseTestHooks::observerCount(const DatabaseServer& server) { return server.core_->observerCount(); }

std::size_t DatabaseTestHooks::observerCount() { return observerCount(*processServer()); }

}  // namespace platform::database
