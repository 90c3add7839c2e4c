#pragma once
// A favourite mark: Favourite/<marked user's id>/<marking user's id> = {"Favourite": "1"}
// while marked, "0" once the mark was removed; absent when never marked. So
// Favourite/<me>/<other> tells whether the other user has marked the signed-in user.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/database/DatabaseReference.hpp"

namespace norvanta {

struct FavouriteMark {
    static constexpr const char* key = "Favourite";
    static constexpr const char* marked = "1";
    static constexpr const char* unmarked = "0";

    // Favourite/<markedUserId>/<markerUserId>, or nothing when an id cannot name a node.
    static std::optional<platform::database::DatabaseReference> reference(const std::string& markedUserId,
                                                                           const std::string& markerUserId);
    // The whole node's value: {"Favourite": "1"} or {"Favourite": "0"}.
    static nlohmann::json value(bool isMarked);
};

}  // namespace norvanta
