#pragma once
// JSON that comes over the network (internal to the stand-in): parsed only when it is small
// enough, nested shallowly enough and valid UTF-8, so hostile input is refused with a reason
// instead of exhausting memory or the stack.
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::database::detail {

constexpr std::size_t kMaxWireBytes = 64u << 20;
constexpr int kMaxWireDepth = 64;

// False (and why) when `text` is too large, too deep, or not valid JSON in UTF-8; the whole
// text is one document (nothing may follow it, a NUL byte neither).
bool parseWireJson(std::string_view text, nlohmann::json& out, std::string& error);

// One member of an object found in a checked text: its key (unescaped) and its value's text.
struct WireMember {
    std::string_view key;
    std::string_view value;
    std::size_t parent;  // the index of the member whose value holds it; npos at the top
};

// The members of a checked text's top-level object and of each of its members that is an
// object, in the order written (a member comes before those of its value). Views into the
// text, but for keys written with escapes, which are kept here unescaped.
struct WireOutline {
    std::vector<WireMember> members;
    std::list<std::string> unescapedKeys;
};

// The same check as parseWireJson's without building a tree, fast enough for a whole
// conversation: the text is accepted exactly when parseWireJson accepts it. With `outline`,
// an object's members are found on the way.
bool checkWireJson(std::string_view text, std::string& error, WireOutline* outline = nullptr);

}  // namespace platform::database::detail
