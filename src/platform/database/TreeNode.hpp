#pragma once
// One value of the database tree as a shareable node (internal to the stand-in). Rules:
// - A node is a leaf, the JSON text of a value that is not an object or of an object whose
//   text is small (about kLeafBytes at most), or an object: its children in key order (bytes),
//   kept in chunks so that a copy of a large object shares the chunks it does not change.
// - A node never changes once anything outside the tree may hold it (a snapshot, Tree.hpp):
//   any thread may then read it, without the server's lock. Only Tree changes nodes, and only
//   the ones it made since its last snapshot.
// - Every node knows the length of its JSON text, and its text is what the JSON library writes
//   for the same value (keys in byte order, no spaces, text that is not UTF-8 as U+FFFD).
//   Null is no node at all: nothing stored.
// - A leaf keeps a chat message in about its own text; as a parsed JSON tree the same message
//   took about seven times as much.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::database::detail {

class TreeNode;
using NodeRef = std::shared_ptr<const TreeNode>;

class TreeNode {
public:
    // An object whose text is at most this long (about) is kept as one leaf.
    static constexpr std::size_t kLeafBytes = 1024;

    // A leaf holding `text`, the JSON text of a value (not null).
    static NodeRef leaf(std::string text);
    // The node of a value as the tree keeps it (normalized, not null).
    static NodeRef fromJson(const nlohmann::json& value);
    // An object of `children` (distinct keys in any order; null values are left out); null when
    // none is left.
    static NodeRef object(std::vector<std::pair<std::string, NodeRef>> children);

    bool isLeaf() const { return !object_; }
    // A leaf's text (empty for an object).
    const std::string& text() const { return text_; }
    // Whether the value is an object (a leaf may hold a small one).
    bool isObject() const { return object_ || (!text_.empty() && text_.front() == '{'); }
    // The length of the value's JSON text.
    std::size_t bytes() const;

    // An object node's children (a leaf has none here: parse it).
    std::size_t childCount() const;
    NodeRef child(std::string_view key) const;
    // Calls visit(const std::string& key, const NodeRef& child) for every child in key order.
    template <class Visit>
    void forEachChild(Visit&& visit) const {
        if (!object_) return;
        for (const auto& chunk : object_->chunks)
            for (const auto& entry : chunk->entries) visit(entry.key, entry.value);
    }

    nlohmann::json toJson() const;
    // Appends the value's JSON text.
    void appendText(std::string& out) const;
    std::string jsonText() const;

    // The JSON text of a key, quoted, and its length.
    static void appendKey(std::string& out, std::string_view key);
    static std::size_t keyBytes(std::string_view key);

    TreeNode() = default;

private:
    friend class Tree;
    struct Entry {
        std::string key;
        NodeRef value;  // changed in place only by Tree, and only when its edit allows
    };
    struct Chunk {
        std::uint64_t edit = 0;  // the tree's edit that made it (0: never changed in place)
        std::vector<Entry> entries;
        std::size_t bytes = 0;  // the entries' text: quoted keys, colons and values, no commas
    };
    struct Children {
        std::uint64_t edit = 0;
        std::vector<std::shared_ptr<Chunk>> chunks;  // none empty
        std::size_t count = 0;
        std::size_t bytes = 0;  // the chunks' bytes
    };
    // Where `key` is or would go: the chunk and the place in it.
    struct Place {
        std::size_t chunk = 0;
        std::size_t entry = 0;
        bool found = false;
    };
    Place locate(std::string_view key) const;
    static std::size_t entryBytes(const Entry& entry) { return keyBytes(entry.key) + 1 + entry.value->bytes(); }

    std::string text_;                   // a leaf's
    std::unique_ptr<Children> object_;   // an object's
};

}  // namespace platform::database::detail
