#include "platform/database/DatabaseQuery.hpp"

#include "platform/database/Database.hpp"
#include "platform/database/DatabasePath.hpp"
#include "platform/database/ServerCore.hpp"
#include "platform/runtime/ConsoleLog.hpp"

namespace platform::database {

DatabaseQuery::DatabaseQuery(std::shared_ptr<Database> client, std::vector<std::string> path,
                             std::vector<std::string> orderBy, std::optional<DatabaseError> invalid)
    : client_(std::move(client)), path_(std::move(path)), orderBy_(std::move(orderBy)), invalid_(std::move(invalid)) {}

namespace {
// An operation on an invalid location: the cancel callback hears why, or the console does.
void refuse(detail::ServerCore& core, std::uint64_t clientId, const DatabaseError& error, CancelCallback cancel) {
    if (cancel)
        core.deliver(clientId, [cancel = std::move(cancel), error] { cancel(error); });
    else
        runtime::consoleLog("Database error -> ", error.message);
}
}  // namespace

void DatabaseQuery::observeSingleEvent(DataEventType type, SnapshotCallback callback, CancelCallback cancel) const {
    if (!callback) return;
    if (invalid_) return refuse(*client_->core_, client_->clientId_, *invalid_, std::move(cancel));
    if (type == DataEventType::value)
        client_->core_->readOnce(client_->clientId_, path_, orderBy_, std::move(callback), std::move(cancel));
    else
        client_->core_->observe(client_->clientId_, path_, orderBy_, type, true, std::move(callback), std::move(cancel));
}

DatabaseHandle DatabaseQuery::observe(DataEventType type, SnapshotCallback callback, CancelCallback cancel) const {
    if (!callback) return 0;
    if (invalid_) {
        refuse(*client_->core_, client_->clientId_, *invalid_, std::move(cancel));
        return 0;
    }
    return client_->core_->observe(client_->clientId_, path_, orderBy_, type, false, std::move(callback),
                                   std::move(cancel));
}

void DatabaseQuery::removeObserver(DatabaseHandle handle) const {
    if (handle != 0) client_->core_->removeObserver(client_->clientId_, handle);
}

void DatabaseQuery::removeAllObservers() const {
    if (!invalid_) client_->core_->removeObservers(client_->clientId_, path_);
}

std::string DatabaseQuery::description() const {
    std::string text = "local://" + client_->core_->name() + "/" + detail::joinPath(path_);
    if (invalid_) text += " (invalid: " + invalid_->message + ")";
    return text;
}

}  // namespace platform::database
