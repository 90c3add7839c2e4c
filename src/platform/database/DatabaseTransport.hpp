#pragma once
// How one client reaches its server (internal to the stand-in): in the same process
// (EmbeddedTransport) or over loopback HTTP (NetworkTransport). The client's rules
// (Database.hpp) hold for every transport: callbacks on the main queue and never inside the
// call, writes in the order made, an observer removed gets nothing more.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/database/DatabasePath.hpp"
#include "platform/database/DatabaseTypes.hpp"

namespace platform::database::detail {

using Task = std::function<void()>;
using WriteDone = std::function<void(const std::optional<DatabaseError>&)>;

// What a caller hears when its client went away before the server answered.
inline DatabaseError goneError() {
    return DatabaseError{DatabaseError::Code::disconnected, "the database client went away before the answer came"};
}

class DatabaseTransport {
public:
    virtual ~DatabaseTransport() = default;

    // Replaces the value at `path`; `done` (may be empty) hears the outcome.
    virtual void set(const Path& path, const nlohmann::json& value, WriteDone done) = 0;
    // Registers an observer; 0 when refused at once (cancel told why).
    virtual std::uint64_t observe(const Path& path, const Path& orderBy, DataEventType type, bool once,
                                  SnapshotCallback callback, CancelCallback cancel) = 0;
    virtual void readOnce(const Path& path, const Path& orderBy, SnapshotCallback callback, CancelCallback cancel) = 0;
    virtual void removeObserver(std::uint64_t id) = 0;
    virtual void removeObservers(const Path& path) = 0;
    // Hands a task to this client's delivery (held or the main queue).
    virtual void deliver(Task task) = 0;
    virtual std::string nextAutoId() = 0;
    // "local://<server>/" or the service's link, for logs.
    virtual std::string location() const = 0;
    // Waits (bounded) until what was written has reached the server; true when it has, else
    // `problem` says how many writes did not and why.
    virtual bool flushWrites(double seconds, std::string& problem) = 0;
    // Whether requests (writes, single reads) still wait for the server's answer.
    virtual bool requestsPending() const = 0;
    // Continuous observers this client holds (test hooks).
    virtual std::size_t observerCount() const = 0;

    // Test hooks: hold the client's callbacks, release them in a chosen order, drop them.
    virtual void hold() = 0;
    virtual std::size_t heldCount() const = 0;
    virtual void release(const std::function<std::vector<std::size_t>(std::size_t)>& orderFor) = 0;
    virtual void dropHeld() = 0;
};

}  // namespace platform::database::detail
