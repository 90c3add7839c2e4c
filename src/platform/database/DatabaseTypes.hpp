#pragma once
// Small types shared by the realtime-database client: event kinds, errors, handles and the
// callback shapes. Every callback runs on the main queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::database {

class DataSnapshot;
class DatabaseQuery;
class DatabaseReference;
namespace detail {
class DatabaseTransport;
}

enum class DataEventType {
    value,         // the whole value at the location, now and after every change
    childAdded,    // each child already there, then each new child
    childChanged,  // a child whose value changed
    childRemoved,  // a child that went away
};

struct DatabaseError {
    enum class Code {
        invalidPath,       // an empty key or one holding . # $ [ ] / or a control character
        invalidValue,      // a value the tree cannot hold (a bad key inside it, a bad number)
        permissionDenied,  // the server refused the location
        disconnected,      // the client went away before the operation was done
        storageFailed,     // the server could not keep the write (its disk full or not writable); nothing changed
    };
    Code code;
    std::string message;
};

// Owns one continuous observer: the observer is removed when its handle is destroyed, reset
// or assigned another, and by the removal calls of DatabaseQuery. Move-only; an empty handle
// (default, moved from, or a refused observe) owns nothing. Safe to drop on any thread, also
// after its client has gone.
class [[nodiscard]] DatabaseHandle {
public:
    DatabaseHandle() = default;
    DatabaseHandle(DatabaseHandle&& other) noexcept;
    DatabaseHandle& operator=(DatabaseHandle&& other) noexcept;
    DatabaseHandle(const DatabaseHandle&) = delete;
    DatabaseHandle& operator=(const DatabaseHandle&) = delete;
    ~DatabaseHandle();

    // Removes the observer now: none of its callbacks runs after this returns on the main queue.
    void reset();
    explicit operator bool() const { return id_ != 0; }

private:
    friend class DatabaseQuery;
    DatabaseHandle(std::weak_ptr<detail::DatabaseTransport> owner, std::uint64_t id)
        : owner_(std::move(owner)), id_(id) {}
    std::weak_ptr<detail::DatabaseTransport> owner_;
    std::uint64_t id_ = 0;
};

using SnapshotCallback = std::function<void(const DataSnapshot&)>;
using CancelCallback = std::function<void(const DatabaseError&)>;
using CompletionCallback = std::function<void(const std::optional<DatabaseError>&, const DatabaseReference&)>;

// Whether `key` can name one node: not empty, none of . # $ [ ] / and no control character.
bool isValidKey(std::string_view key);

}  // namespace platform::database
