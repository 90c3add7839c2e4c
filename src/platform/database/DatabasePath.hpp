#pragma once
// Paths, keys and child order of the realtime-database tree (internal to the stand-in).
// A path is a list of keys from the root; the empty list is the root.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::database::detail {

using Path = std::vector<std::string>;

// Why a key cannot be used, or nothing when it can: a key is not empty and holds none of
// . # $ [ ] / nor a control character.
std::optional<std::string> keyError(std::string_view key);

// Splits "a/b/c" into keys. `forReference` accepts the root ("" or "/") and one leading or
// trailing slash; a child path must name at least one key. Any empty or invalid key inside
// is refused with the reason in `error`.
bool parsePath(std::string_view text, bool forReference, Path& out, std::string& error);

std::string joinPath(const Path& path);
// The last key of `path`; empty for the root.
const std::string& lastKey(const Path& path);
// A shared empty object node (what an absent node reads as where an object is expected).
const nlohmann::json& emptyObject();
bool isPrefix(const Path& prefix, const Path& path);

// The node at `path` below `node`, or null when nothing is stored there.
const nlohmann::json* find(const nlohmann::json& node, const Path& path, std::size_t from = 0);

// Key order of the tree: keys that read as 32-bit integers first, by number; then the others
// as text.
bool keyLess(std::string_view a, std::string_view b);

// The keys of an object node in key order, or ordered by the value at `orderBy` below each
// child (missing first, then false, true, numbers, texts, objects; equal values by key).
std::vector<std::string> orderedKeys(const nlohmann::json& node, const Path& orderBy);
// Sorts rows of a child's key and the value at the ordering path below it (null: none) in
// that order.
void sortByOrderValue(std::vector<std::pair<const nlohmann::json*, std::string>>& rows);

}  // namespace platform::database::detail
