/*
 * Writes into a tree of shared nodes, copying just what an earlier snapshot may still hold. set
 * goes down the path through the recursive setBelow, puts the value at the end and, on the way
 * back up, stores the changed child in its parent with putChild. The counter edit_ decides between
 * copying and changing in place: an object or chunk stamped with the current number was made since
 * the last snapshot. Byte totals and child counts are adjusted with the change, so they need no
 * recount.
 */
#include "platform/database/Tree.hpp"

#include <nlohmann/json.hpp>

namespace platform::database::detail {

namespace {
// A chunk grows to twice this before it is split in two.
constexpr std::size_t kChunkSplit = 128;
}  // namespace

struct Tree::Step {
    const Path& path;
    const NodeRef& value;
    std::vector<bool>& existed;
    NodeRef old;
    bool changed = false;
};

NodeRef Tree::snapshot() {
    // Raising the number makes the stamps on existing objects and chunks stale, so the next write
    // copies what it touches. With edit_ at 1, a chunk stamped 1 is copied after the rise to 2.
    ++edit_;
    return root_;
}

NodeRef Tree::set(const Path& path, NodeRef value, std::vector<bool>& existed) {
    // Index 0 stands for the root. Entries below the point where the descent stops stay false.
    existed.assign(path.size() + 1, false);
    Step step{path, value, existed, nullptr, false};
    NodeRef now = setBelow(root_, step, 0);
    if (step.changed) root_ = std::move(now);
    return std::move(step.old);
}

NodeRef Tree::setBelow(const NodeRef& node, Step& step, std::size_t depth) {
    step.existed[depth] = node != nullptr;
    if (depth == step.path.size()) {
        step.old = node;
        // Compares pointers, not contents: an equal value in another node counts as a change,
        // while null over null does not.
        step.changed = node != step.value;
        return step.value;
    }
    std::shared_ptr<TreeNode> at;  // the object written, once it may be changed
    NodeRef looked = node;
    if (!node || node->isLeaf()) {
        // Removing below nothing, or below a value without children, changes nothing.
        if (!step.value && !(node && node->isObject())) return node;
        at = expand(node);
        looked = at;
    }
    const std::string& key = step.path[depth];
    const TreeNode::Place place = looked->locate(key);
    NodeRef child = place.found ? looked->object_->chunks[place.chunk]->entries[place.entry].value : nullptr;
    // Read before the recursion, which may change the child in place and with it the size it
    // reports.
    const std::size_t oldBytes = child ? child->bytes() : 0;
    NodeRef written = setBelow(child, step, depth + 1);
    if (!step.changed) return node;
    // `place` holds indexes, not iterators, so it still fits the copy, whose chunks have the same
    // layout.
    if (!at) at = editable(node);
    putChild(*at, place, key, written, oldBytes);
    // Left empty: it goes. An object written below stays a node: the next write below it
    // would parse it again.
    if (at->object_->count == 0) return nullptr;
    return at;
}

std::shared_ptr<TreeNode> Tree::editable(const NodeRef& node) {
    if (node->object_->edit == edit_) return std::const_pointer_cast<TreeNode>(node);
    auto copy = std::make_shared<TreeNode>();
    // Copies the list of chunk pointers; the chunks themselves stay shared until editableChunk
    // replaces one.
    copy->object_ = std::make_unique<TreeNode::Children>(*node->object_);
    copy->object_->edit = edit_;
    return copy;
}

TreeNode::Chunk& Tree::editableChunk(TreeNode::Children& children, std::size_t index) {
    auto& chunk = children.chunks[index];
    if (chunk->edit != edit_) {
        chunk = std::make_shared<TreeNode::Chunk>(*chunk);
        chunk->edit = edit_;
    }
    return *chunk;
}

std::shared_ptr<TreeNode> Tree::expand(const NodeRef& leaf) {
    std::shared_ptr<TreeNode> node;
    if (leaf && leaf->isObject()) {
        const nlohmann::json parsed = leaf->toJson();
        std::vector<std::pair<std::string, NodeRef>> children;
        children.reserve(parsed.size());
        for (auto it = parsed.begin(); it != parsed.end(); ++it) children.emplace_back(it.key(), TreeNode::fromJson(it.value()));
        // Made here and held nowhere else: this edit may change it.
        node = std::const_pointer_cast<TreeNode>(TreeNode::object(std::move(children)));
    }
    // Also reached for the leaf {}, for which TreeNode::object returns null.
    if (!node) {
        node = std::make_shared<TreeNode>();
        node->object_ = std::make_unique<TreeNode::Children>();
    }
    // Fresh objects and chunks carry 0, which edit_, counting up from 1, does not match; without
    // the stamp the coming write would copy them again.
    node->object_->edit = edit_;
    for (auto& chunk : node->object_->chunks) chunk->edit = edit_;
    return node;
}

void Tree::putChild(TreeNode& node, const TreeNode::Place& place, const std::string& key, const NodeRef& child,
                    std::size_t oldBytes) {
    auto& children = *node.object_;
    if (place.found) {
        auto& chunk = editableChunk(children, place.chunk);
        if (child) {
            chunk.bytes = chunk.bytes - oldBytes + child->bytes();
            children.bytes = children.bytes - oldBytes + child->bytes();
            chunk.entries[place.entry].value = child;
            return;
        }
        // Quoted key, colon and value: key a with value 12 counts 3 + 1 + 2 = 6.
        const std::size_t gone = TreeNode::keyBytes(key) + 1 + oldBytes;
        chunk.bytes -= gone;
        children.bytes -= gone;
        --children.count;
        chunk.entries.erase(chunk.entries.begin() + static_cast<std::ptrdiff_t>(place.entry));
        // TreeNode::locate reads the first entry of the chunks it searches, so an empty chunk must
        // not stay.
        if (chunk.entries.empty()) children.chunks.erase(children.chunks.begin() + static_cast<std::ptrdiff_t>(place.chunk));
        return;
    }
    if (!child) return;
    if (children.chunks.empty()) {
        children.chunks.push_back(std::make_shared<TreeNode::Chunk>());
        children.chunks.back()->edit = edit_;
    }
    auto& chunk = editableChunk(children, place.chunk);
    chunk.entries.insert(chunk.entries.begin() + static_cast<std::ptrdiff_t>(place.entry), TreeNode::Entry{key, child});
    const std::size_t added = TreeNode::keyBytes(key) + 1 + child->bytes();
    chunk.bytes += added;
    children.bytes += added;
    ++children.count;
    if (chunk.entries.size() < kChunkSplit) return;
    // Split in two halves; both made by this edit.
    auto second = std::make_shared<TreeNode::Chunk>();
    second->edit = edit_;
    // The 128th entry brings the chunk here, leaving 64 in each half.
    const auto half = chunk.entries.begin() + static_cast<std::ptrdiff_t>(chunk.entries.size() / 2);
    second->entries.assign(std::make_move_iterator(half), std::make_move_iterator(chunk.entries.end()));
    chunk.entries.erase(half, chunk.entries.end());
    // Moves the second half's share of the bytes over; the object's own totals stay, as no entry
    // is added or lost.
    for (const auto& entry : second->entries) second->bytes += TreeNode::entryBytes(entry);
    chunk.bytes -= second->bytes;
    children.chunks.insert(children.chunks.begin() + static_cast<std::ptrdiff_t>(place.chunk) + 1, std::move(second));
}

}  // namespace platform::database::detail
