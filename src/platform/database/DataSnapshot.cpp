/*
 * Answers questions about one JSON value held through a shared pointer to constant data. Paths are
 * parsed into keys and looked up in that value, and child snapshots point into the same tree. An
 * absent value is a shared JSON null, so the methods dereference the pointer without checking it.
 */
#include "platform/database/DataSnapshot.hpp"

#include <nlohmann/json.hpp>

#include "platform/database/DatabasePath.hpp"

namespace platform::database {

namespace {
const std::shared_ptr<const nlohmann::json>& nothing() {
    static const auto value = std::make_shared<const nlohmann::json>();
    return value;
}
}  // namespace

DataSnapshot::DataSnapshot() : value_(nothing()) {}

DataSnapshot::DataSnapshot(std::string key, std::shared_ptr<const nlohmann::json> value, std::vector<std::string> orderBy)
    : key_(std::move(key)), value_(value ? std::move(value) : nothing()), orderBy_(std::move(orderBy)) {}

bool DataSnapshot::exists() const { return !value_->is_null(); }

const nlohmann::json& DataSnapshot::value() const { return *value_; }

bool DataSnapshot::hasChild(std::string_view path) const {
    detail::Path keys;
    std::string error;
    if (!detail::parsePath(path, false, keys, error)) return false;
    return detail::find(*value_, keys) != nullptr;
}

bool DataSnapshot::hasChildren() const { return value_->is_object() && !value_->empty(); }

// size() gives 1 for a number or a text, so a non-object has to be counted as 0 here.
std::size_t DataSnapshot::childrenCount() const { return value_->is_object() ? value_->size() : 0; }

DataSnapshot DataSnapshot::childSnapshot(std::string_view path) const {
    detail::Path keys;
    std::string error;
    if (!detail::parsePath(path, false, keys, error)) return DataSnapshot();
    // For "a/b" the result is keyed "b", even when nothing is found; the ordering is not passed
    // on.
    const nlohmann::json* at = detail::find(*value_, keys);
    // The child shares the parent's storage instead of copying it.
    return DataSnapshot(keys.back(), at ? std::shared_ptr<const nlohmann::json>(value_, at) : nullptr);
}

std::vector<DataSnapshot> DataSnapshot::children() const {
    std::vector<DataSnapshot> out;
    if (!value_->is_object()) return out;
    auto keys = detail::orderedKeys(*value_, orderBy_);
    out.reserve(keys.size());
    for (auto& key : keys) {
        // Looked up before the key is moved away; the resulting pointer keeps the whole tree
        // alive.
        const nlohmann::json* at = &value_->at(key);
        out.emplace_back(std::move(key), std::shared_ptr<const nlohmann::json>(value_, at));
    }
    return out;
}

}  // namespace platform::database
