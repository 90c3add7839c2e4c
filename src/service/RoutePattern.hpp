#pragma once
// The path pattern of an HTTP server's route: segments after a leading "/", separated by "/".
// A segment "*" stands for one segment that is not empty, a last segment "**" for the rest of
// the path, whatever it holds (also nothing); every other segment stands for itself. Matching
// walks the path once, without backtracking or recursion, so a path of any length costs its
// length and no stack (a regular expression engine recurses once per character).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

class RoutePattern {
public:
    // `pattern` starts with "/"; "**" only as its last segment.
    explicit RoutePattern(std::string_view pattern);

    // What "*" and "**" stood for, in order; nothing when `path` does not match.
    std::optional<std::vector<std::string>> match(std::string_view path) const;

private:
    std::vector<std::string> segments_;
};

}  // namespace service
