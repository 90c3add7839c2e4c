#pragma once
// A value of the database tree at some location, for looking at under the server's lock
// (internal to the stand-in): a node (TreeNode.hpp), or a part of a leaf, which is parsed when
// something below it is looked at. Cheap to copy. Nothing, when nothing is stored there.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/database/DatabasePath.hpp"
#include "platform/database/TreeNode.hpp"

namespace platform::database::detail {

class TreeView {
public:
    TreeView() = default;
    explicit TreeView(NodeRef node) : node_(std::move(node)) {}

    bool exists() const { return node_ || part_; }
    bool isObject() const;
    // The same value with a leaf parsed, so that looking at its children parses it only once.
    TreeView opened() const;
    TreeView child(const std::string& key) const;
    // The value at `path` below this one, from its key `from` on.
    TreeView at(const Path& path, std::size_t from = 0) const;
    // Its children's keys in key order, or by the value at `orderBy` below each (DatabasePath.hpp).
    std::vector<std::string> orderedKeys(const Path& orderBy) const;

    // The value as JSON, shared (null when nothing is stored).
    std::shared_ptr<const nlohmann::json> toJson() const;
    // The value as a node of its own (null when nothing is stored).
    NodeRef node() const;

    friend bool operator==(const TreeView& a, const TreeView& b);

private:
    explicit TreeView(std::shared_ptr<const nlohmann::json> part) : part_(std::move(part)) {}

    NodeRef node_;
    std::shared_ptr<const nlohmann::json> part_;  // instead of node_: never points at null
};

}  // namespace platform::database::detail
