#pragma once
// JSON that comes over the network (internal to the stand-in): parsed only when it is small
// enough, nested shallowly enough and valid UTF-8, so hostile input is refused with a reason
// instead of exhausting memory or the stack.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform::database::detail {

constexpr std::size_t kMaxWireBytes = 64u << 20;
constexpr int kMaxWireDepth = 64;

// False (and why) when `text` is too large, too deep, or not valid JSON in UTF-8.
bool parseWireJson(std::string_view text, nlohmann::json& out, std::string& error);

}  // namespace platform::database::detail
