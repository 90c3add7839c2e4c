/*
 * Gives the location and content of the mark one user puts on another, grouped by the marked user.
 */
#include "app/realtime/FavouriteMark.hpp"

#include <nlohmann/json.hpp>

#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/Database.hpp"

namespace norvanta {

std::optional<platform::database::DatabaseReference> FavouriteMark::reference(const std::string& markedUserId,
                                                                               const std::string& markerUserId) {
    // Either id can spoil the path, so both are checked. Argument order matters: marked 7 and
    // marker 3 give .../7/3, while swapping them addresses the opposite mark.
    if (!isUsableNodeKey(markedUserId) || !isUsableNodeKey(markerUserId)) return std::nullopt;
    return platform::database::Database::database()
        .reference(FirebaseNode::favourite)
        .child(markedUserId)
        .child(markerUserId);
}

nlohmann::json FavouriteMark::value(bool isMarked) { return nlohmann::json{{key, isMarked ? marked : unmarked}}; }

}  // namespace norvanta
