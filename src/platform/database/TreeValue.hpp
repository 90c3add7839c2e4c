#pragma once
// Values as the tree keeps them (internal to the stand-in): what the server makes of a value it
// is given, and how a write below a node changes that node. The server and the network
// client's local view of its own writes share these, so that both hold the same value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/database/DatabasePath.hpp"

namespace platform::database::detail {

// How deep a value may nest below the root.
constexpr int kMaxTreeDepth = 32;

// The value as the tree keeps it: server values resolved with `now` (milliseconds since 1970;
// without it they stay as written, {".sv": ...}), lists turned into objects keyed by index,
// nulls and empty objects dropped, every key checked. `depth` is the depth it is written at.
// False, with why, for a value the tree cannot hold.
bool normalizeValue(const nlohmann::json& in, std::optional<std::int64_t> now, int depth, nlohmann::json& out,
                    std::string& error);

// Sets `value` at the keys of `path` from `from` on below `node`, as a write there changes the
// tree: null removes, and objects left empty go too.
void setValueAt(nlohmann::json& node, const Path& path, std::size_t from, nlohmann::json value);

// Whether `stored` (null: nothing stored) is what a write of `written` (normalized without a
// time) leaves there: a server value stands for any number.
bool holdsWritten(const nlohmann::json* stored, const nlohmann::json& written);

}  // namespace platform::database::detail
