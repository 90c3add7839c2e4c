/*
 * Carries a location and its optional ordering to the client's transport, as one-time reads or as
 * lasting observers, each of these tied to a handle that removes it when destroyed. An invalid
 * location never gets as far as a read: its error goes to the cancel callback, or to the console
 * when there is none.
 */
#include "platform/database/DatabaseQuery.hpp"

#include "platform/database/Database.hpp"
#include "platform/database/DatabasePath.hpp"
#include "platform/database/DatabaseTransport.hpp"
#include "platform/runtime/ConsoleLog.hpp"

namespace platform::database {

DatabaseQuery::DatabaseQuery(std::shared_ptr<Database> client, std::vector<std::string> path,
                             std::vector<std::string> orderBy, std::optional<DatabaseError> invalid)
    : client_(std::move(client)), path_(std::move(path)), orderBy_(std::move(orderBy)), invalid_(std::move(invalid)) {}

DatabaseHandle::DatabaseHandle(DatabaseHandle&& other) noexcept : owner_(std::move(other.owner_)), id_(other.id_) {
    // Id 0 marks a handle that owns nothing, so the source must give its id up along with the
    // owner.
    other.id_ = 0;
}

DatabaseHandle& DatabaseHandle::operator=(DatabaseHandle&& other) noexcept {
    if (this != &other) {
        // Without this, the observer held so far would stay registered with no handle left to
        // remove it.
        reset();
        owner_ = std::move(other.owner_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

DatabaseHandle::~DatabaseHandle() { reset(); }

void DatabaseHandle::reset() {
    if (id_ == 0) return;
    // The handle does not keep the transport alive; when the lock fails, there is no observer left
    // to remove.
    if (auto owner = owner_.lock()) owner->removeObserver(id_);
    owner_.reset();
    id_ = 0;
}

namespace {
// An operation on an invalid location: the cancel callback hears why, or the console does.
void refuse(detail::DatabaseTransport& transport, const DatabaseError& error, CancelCallback cancel) {
    // The error is captured by value, so the delivered callback depends on nothing of the
    // caller's.
    if (cancel)
        transport.deliver([cancel = std::move(cancel), error] { cancel(error); });
    else
        runtime::consoleLog("Database error -> ", error.message);
}
}  // namespace

void DatabaseQuery::observeSingleEvent(DataEventType type, SnapshotCallback callback, CancelCallback cancel) const {
    if (!callback) return;
    auto& transport = *client_->transport_;
    if (invalid_) return refuse(transport, *invalid_, std::move(cancel));
    if (type == DataEventType::value)
        transport.readOnce(path_, orderBy_, std::move(callback), std::move(cancel));
    else
        transport.observe(path_, orderBy_, type, true, std::move(callback), std::move(cancel));
}

DatabaseHandle DatabaseQuery::observe(DataEventType type, SnapshotCallback callback, CancelCallback cancel) const {
    if (!callback) return {};
    auto& transport = client_->transport_;
    if (invalid_) {
        refuse(*transport, *invalid_, std::move(cancel));
        return {};
    }
    // The `false` asks for a lasting observer, where observeSingleEvent() passes true; an id of 0
    // means refused.
    auto id = transport->observe(path_, orderBy_, type, false, std::move(callback), std::move(cancel));
    if (id == 0) return {};
    return DatabaseHandle(transport, id);
}

void DatabaseQuery::removeObserver(DatabaseHandle& handle) const { handle.reset(); }

void DatabaseQuery::removeAllObservers() const {
    // Only the path is passed on, so this query's ordering has no say in which observers go.
    if (!invalid_) client_->transport_->removeObservers(path_);
}

std::string DatabaseQuery::description() const {
    std::string text = client_->transport_->location() + detail::joinPath(path_);
    if (invalid_) text += " (invalid: " + invalid_->message + ")";
    return text;
}

}  // namespace platform::database
