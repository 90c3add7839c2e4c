#pragma once
// The database tree: a root node (TreeNode.hpp) that writes replace along their path
// (internal to the stand-in). Rules:
// - Not thread-safe: the server's lock guards it. What snapshot() returns (and every node
//   below it) never changes again, so a reader serialises it or copies from it on any thread,
//   after the lock is released; taking one costs nothing but the next write's path.
// - A write copies the nodes along its path that a snapshot may hold (each copy shares the
//   children and chunks it does not change: a few hundred entries at most per level), and
//   changes in place the ones made since the last snapshot.
// - Nodes left empty by a removal go, as do their parents left empty; a write below a value
//   that is not an object replaces it with an object. A write below a leaf makes that leaf an
//   object node of its members (parsed once), which it stays.
#include <cstdint>
#include <vector>

#include "platform/database/DatabasePath.hpp"
#include "platform/database/TreeNode.hpp"

namespace platform::database::detail {

class Tree {
public:
    // The root for a look while the tree is not written (null: the tree is empty). What it
    // points to may change with the next write: not to be kept.
    const NodeRef& root() const { return root_; }
    // The root, never to change: it may be kept and read anywhere.
    NodeRef snapshot();
    // Freezes every node there is now, as snapshot() does, for nodes handed out below the root.
    void freeze() { ++edit_; }
    void reset(NodeRef root) { root_ = std::move(root); }
    // The length of the whole tree's JSON text (0 when empty).
    std::size_t bytes() const { return root_ ? root_->bytes() : 0; }

    // Puts `value` (null: nothing) at `path`. Returns what was there before (null: nothing);
    // `existed[i]` tells whether something was stored at the first i keys of the path before.
    NodeRef set(const Path& path, NodeRef value, std::vector<bool>& existed);

private:
    struct Step;
    NodeRef setBelow(const NodeRef& node, Step& step, std::size_t depth);
    // The node itself when this edit made it, else a copy sharing its chunks.
    std::shared_ptr<TreeNode> editable(const NodeRef& node);
    TreeNode::Chunk& editableChunk(TreeNode::Children& children, std::size_t index);
    // An object node of a leaf's members (an empty one for a leaf that is not an object).
    std::shared_ptr<TreeNode> expand(const NodeRef& leaf);
    void putChild(TreeNode& node, const TreeNode::Place& place, const std::string& key, const NodeRef& child,
                  std::size_t oldBytes);

    NodeRef root_;
    std::uint64_t edit_ = 1;
};

}  // namespace platform::database::detail
