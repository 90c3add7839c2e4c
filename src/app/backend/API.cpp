/*
 * Turns request methods into their text and back, reads the base links from Link, and builds
 * per-user paths only for ids that isBackendUserId accepts.
 */
#include "app/backend/API.hpp"

#include <algorithm>

#include "app/backend/Link.hpp"

namespace norvanta {

std::string_view rawValue(ApiHTTPMethod method) { return method == ApiHTTPMethod::GET ? "GET" : "POST"; }

std::optional<ApiHTTPMethod> ApiHTTPMethodFromRawValue(std::string_view raw) {
    // The match is exact and case-sensitive: "get" gives nullopt.
    if (raw == "GET") return ApiHTTPMethod::GET;
    if (raw == "POST") return ApiHTTPMethod::POST;
    return std::nullopt;
}

std::string API::baseURL() { return rawValue(Link::baseURL); }

std::string API::imageBaseURL() { return rawValue(Link::imageBaseURL); }

std::optional<std::string> API::pathForUser(std::string_view endpoint, std::string_view userId) {
    if (!isBackendUserId(userId)) return std::nullopt;
    std::string path(endpoint);
    path += '/';
    path += userId;
    return path;
}

bool isBackendUserId(std::string_view id) {
    // all_of holds for an empty range, hence the separate empty test; length is unlimited, so an
    // accepted id may not fit an integer.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace norvanta
