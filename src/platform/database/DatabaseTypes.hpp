#pragma once
// Small types shared by the realtime-database client: event kinds, errors, handles and the
// callback shapes. Every callback runs on the main queue.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::database {

class DataSnapshot;
class DatabaseReference;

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
    };
    Code code;
    std::string message;
};

// Identifies a continuous observer; 0 is never a valid handle.
using DatabaseHandle = std::uint64_t;

using SnapshotCallback = std::function<void(const DataSnapshot&)>;
using CancelCallback = std::function<void(const DatabaseError&)>;
using CompletionCallback = std::function<void(const std::optional<DatabaseError>&, const DatabaseReference&)>;

// Whether `key` can name one node: not empty, none of . # $ [ ] / and no control character.
bool isValidKey(std::string_view key);

}  // namespace platform::database
