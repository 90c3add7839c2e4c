#pragma once
// What a read or an event hands over: the value at one location at one moment, with its key.
// A snapshot is an immutable value; copies share the data, so passing one around is cheap.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::database {

class DataSnapshot {
public:
    DataSnapshot();  // nothing, under the empty key

    // The last key of the location ("" for the root).
    const std::string& key() const { return key_; }
    // Whether anything is stored at the location.
    bool exists() const;
    // The stored value: a text, a number, a Boolean or an object; null when nothing is stored.
    const nlohmann::json& value() const;
    // Whether something is stored at the child path ("a" or "a/b"); false for an invalid path.
    bool hasChild(std::string_view path) const;
    bool hasChildren() const;
    std::size_t childrenCount() const;
    // The snapshot of a child path (one that does not exist when nothing is stored there).
    DataSnapshot childSnapshot(std::string_view path) const;
    // The children in order: by key, or as the query that produced the snapshot orders them.
    std::vector<DataSnapshot> children() const;

    // Made by the database (internal): `value` points to the value, kept alive by its owner.
    DataSnapshot(std::string key, std::shared_ptr<const nlohmann::json> value,
                 std::vector<std::string> orderBy = {});

private:
    std::string key_;
    std::shared_ptr<const nlohmann::json> value_;  // never null; points at a null value when absent
    std::vector<std::string> orderBy_;
};

}  // namespace platform::database
