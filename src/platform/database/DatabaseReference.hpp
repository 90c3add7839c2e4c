#pragma once
// A location in the tree, for reading, observing and writing. Cheap to copy. A reference made
// with an invalid key stays usable as a value: each operation on it reports the error (see
// Database.hpp) instead of touching the tree.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/database/DatabaseQuery.hpp"

namespace platform::database {

class DatabaseReference : public DatabaseQuery {
public:
    // The location below this one: one key or several joined by "/". An empty key, a key
    // holding . # $ [ ] or an empty segment gives an invalid reference.
    DatabaseReference child(std::string_view path) const;
    // A new child whose key sorts after every key made before it on this server.
    DatabaseReference childByAutoId() const;
    DatabaseReference parent() const;  // the root's parent is the root
    DatabaseReference root() const;
    // The last key ("" for the root).
    std::string key() const;
    std::string path() const;  // keys joined by "/"

    // Replaces the value here, children included; null removes it. ServerValue::timestamp()
    // anywhere in the value becomes the server's time in milliseconds.
    void setValue(const nlohmann::json& value) const;
    void setValue(const nlohmann::json& value, CompletionCallback completion) const;
    void removeValue() const;

    // Children ordered by the value at `childKey` below each one (then by key).
    DatabaseQuery queryOrdered(std::string_view childKey) const;

    bool operator==(const DatabaseReference& other) const;

private:
    friend class Database;
    using DatabaseQuery::DatabaseQuery;
};

}  // namespace platform::database
