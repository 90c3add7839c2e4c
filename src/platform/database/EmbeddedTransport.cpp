/*
 * Serves one client of an in-process server by passing its calls to the shared ServerCore. The
 * constructor gets a client id from the core, the calls about observers, writes and delivery carry
 * it, and the destructor gives it up. Held callbacks are kept by the core under that id, not here.
 */
#include "platform/database/EmbeddedTransport.hpp"

#include "platform/database/ServerCore.hpp"

namespace platform::database::detail {

// `core_` is declared before `clientId_` and so is set first; addClient must go through the
// member, as the parameter has been moved from.
EmbeddedTransport::EmbeddedTransport(std::shared_ptr<ServerCore> core)
    : core_(std::move(core)), clientId_(core_->addClient()) {}

// Members outlive the destructor's body, so `core_` is still valid here.
EmbeddedTransport::~EmbeddedTransport() { core_->removeClient(clientId_); }

void EmbeddedTransport::set(const Path& path, const nlohmann::json& value, WriteDone done) {
    core_->set(clientId_, path, value, std::move(done));
}

std::uint64_t EmbeddedTransport::observe(const Path& path, const Path& orderBy, DataEventType type, bool once,
                                         SnapshotCallback callback, CancelCallback cancel) {
    return core_->observe(clientId_, path, orderBy, type, once, std::move(callback), std::move(cancel));
}

void EmbeddedTransport::readOnce(const Path& path, const Path& orderBy, SnapshotCallback callback,
                                 CancelCallback cancel) {
    core_->readOnce(clientId_, path, orderBy, std::move(callback), std::move(cancel));
}

void EmbeddedTransport::removeObserver(std::uint64_t id) { core_->removeObserver(clientId_, id); }

void EmbeddedTransport::removeObservers(const Path& path) { core_->removeObservers(clientId_, path); }

void EmbeddedTransport::deliver(Task task) { core_->deliver(clientId_, std::move(task)); }

// Asked without the client id: clients of one core draw from the same source.
std::string EmbeddedTransport::nextAutoId() { return core_->nextAutoId(); }

std::string EmbeddedTransport::location() const { return "local://" + core_->name() + "/"; }

void EmbeddedTransport::hold() { core_->hold(clientId_); }

std::size_t EmbeddedTransport::heldCount() const { return core_->heldCount(clientId_); }

void EmbeddedTransport::release(const std::function<std::vector<std::size_t>(std::size_t)>& orderFor) {
    core_->release(clientId_, orderFor);
}

void EmbeddedTransport::dropHeld() { core_->dropHeld(clientId_); }

}  // namespace platform::database::detail
