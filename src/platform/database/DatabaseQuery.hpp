#pragma once
// A location to read or observe, optionally with its children ordered by the value of one
// child key. See Database.hpp for the rules every operation follows.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database/DataSnapshot.hpp"
#include "platform/database/DatabaseTypes.hpp"

namespace platform::database {

class Database;

class DatabaseQuery {
public:
    // Reads the current value once (DataEventType::value), or waits for the first event of
    // another kind. `cancel` (optional) is told when the location cannot be read; without
    // it a refused read calls nothing back.
    void observeSingleEvent(DataEventType type, SnapshotCallback callback, CancelCallback cancel = {}) const;
    // Observes until the handle goes or is removed: value events start with the current value,
    // child-added events with every child already there (in the query's order). An empty
    // handle when refused.
    DatabaseHandle observe(DataEventType type, SnapshotCallback callback, CancelCallback cancel = {}) const;
    // Removes the handle's observer (wherever it observes) and empties the handle; no callback
    // of the observer runs after this returns on the main queue.
    void removeObserver(DatabaseHandle& handle) const;
    // Removes this client's observers at this location; their handles then own nothing.
    void removeAllObservers() const;

    // Why this location cannot be used, when it cannot (an invalid key on the way to it).
    const std::optional<DatabaseError>& invalid() const { return invalid_; }
    // "local://<server>/<path>" (or the service's link and the path), for logs.
    std::string description() const;

protected:
    friend class DatabaseReference;
    DatabaseQuery(std::shared_ptr<Database> client, std::vector<std::string> path, std::vector<std::string> orderBy,
                  std::optional<DatabaseError> invalid);
    std::shared_ptr<Database> client_;
    std::vector<std::string> path_;
    std::vector<std::string> orderBy_;
    std::optional<DatabaseError> invalid_;
};

}  // namespace platform::database
