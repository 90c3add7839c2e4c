/*
 * Splits a route's pattern into segments once, when it is built, then compares a path with them
 * one segment at a time from the left. Both walks cut at the next slash, so "/" is one empty
 * segment and a trailing slash adds another: "/a" and "/a/" are different routes.
 */
#include "service/RoutePattern.hpp"

#include <stdexcept>

namespace service {

namespace {
constexpr std::string_view kOne = "*";
constexpr std::string_view kRest = "**";
}  // namespace

RoutePattern::RoutePattern(std::string_view pattern) {
    if (pattern.empty() || pattern.front() != '/') throw std::invalid_argument("a route pattern starts with /");
    pattern.remove_prefix(1);
    while (true) {
        std::size_t slash = pattern.find('/');
        segments_.emplace_back(pattern.substr(0, slash));
        if (slash == std::string_view::npos) break;
        pattern.remove_prefix(slash + 1);
    }
    // The loop above stores at least one segment, even for "/", so match() has a last one to
    // compare with.
    for (std::size_t i = 0; i + 1 < segments_.size(); ++i)
        if (segments_[i] == kRest) throw std::invalid_argument("\"**\" ends a route pattern");
}

std::optional<std::vector<std::string>> RoutePattern::match(std::string_view path) const {
    if (path.empty() || path.front() != '/') return std::nullopt;
    path.remove_prefix(1);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const std::string& segment = segments_[i];
        if (segment == kRest) {
            found.emplace_back(path);
            return found;
        }
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const bool last = i + 1 == segments_.size();
        // The path's segments must end with the pattern's.
        if (last != (slash == std::string_view::npos)) return std::nullopt;
        if (segment == kOne) {
            if (part.empty()) return std::nullopt;
            found.emplace_back(part);
        } else if (part != segment) {
            return std::nullopt;
        }
        if (!last) path.remove_prefix(slash + 1);
    }
    return found;
}

}  // namespace service
