#pragma once
// Who may see a user's picture and last-seen time: DataProtection/<user id> =
// {"img_status": choice, "lastseen_status": choice}, each choice "Nobody", "Anybody" or
// "Only Favourite". Written whole by the privacy screen; absent for a user who never opened it.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/database/DatabaseReference.hpp"

namespace norvanta {

struct DataProtectionRecord {
    static constexpr const char* imgStatus = "img_status";
    static constexpr const char* lastseenStatus = "lastseen_status";
    static constexpr const char* nobody = "Nobody";
    static constexpr const char* anybody = "Anybody";
    static constexpr const char* onlyFavourite = "Only Favourite";

    // DataProtection/<userId>, or nothing when the id cannot name a node.
    static std::optional<platform::database::DatabaseReference> reference(const std::string& userId);
    // The whole record.
    static nlohmann::json value(const std::string& imageChoice, const std::string& lastSeenChoice);
};

}  // namespace norvanta
