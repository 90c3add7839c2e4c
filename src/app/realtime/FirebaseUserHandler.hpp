#pragma once
// Writes a user's whole record, Users/<id> (the record NVUser::firebaseInfo() builds), and the
// create-if-absent and rewrite-if-present steps that the login and profile replies take. The
// record's source stays with the back end: these steps take the id and a builder of the record.
// Holds no state; make one where needed.
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace norvanta {

class FirebaseUserHandler {
public:
    FirebaseUserHandler() = default;

    // Sets Users/<userInfo["id"]> to the whole of `userInfo`, replacing every child the record
    // had ("activate_status" included). The id is a text, or a whole number taken as its
    // digits. A missing, empty or unusable id writes nothing (logged): no record may land
    // under another path.
    void save(const nlohmann::json& userInfo) const;

    // Reads Users/<userId> once; when nothing is there, saves firebaseInfo() (built at that
    // moment, on the main queue). `done` (optional) runs once on the main queue with whether it
    // wrote: false when the record exists, the id is unusable or the read is refused.
    // When the read answers after the user has left (the application inactive, in the
    // background or terminated), the record says "Offline" and keeps the last-seen
    // "time_stamp" the leave wrote, so a late rewrite never shows a user who left as online.
    static void saveIfAbsent(const std::string& userId, std::function<nlohmann::json()> firebaseInfo,
                             std::function<void(bool written)> done = {});
    // The same, writing only when the record exists.
    static void saveIfPresent(const std::string& userId, std::function<nlohmann::json()> firebaseInfo,
                              std::function<void(bool written)> done = {});
};

}  // namespace norvanta
