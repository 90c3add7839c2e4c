#pragma once
// Writes a user's whole record, Users/<id> (the record NVUser::firebaseInfo() builds), and the
// create-if-absent and rewrite-if-present steps that the login and profile replies take.
// Holds no state; make one where needed.
#include <functional>

#include <nlohmann/json_fwd.hpp>

namespace norvanta {

class NVUser;

class FirebaseUserHandler {
public:
    FirebaseUserHandler() = default;

    // Sets Users/<userInfo["id"]> to the whole of `userInfo`, replacing every child the record
    // had ("activate_status" included). The id is a text, or a whole number taken as its
    // digits. A missing, empty or unusable id writes nothing (logged): no record may land
    // under another path.
    void save(const nlohmann::json& userInfo) const;

    // Reads Users/<user.id> once; when nothing is there, saves user.firebaseInfo() (built at
    // that moment). `done` (optional) runs once on the main queue with whether it wrote: false
    // when the record exists, the id is unusable or the read is refused.
    static void saveIfAbsent(const NVUser& user, std::function<void(bool written)> done = {});
    // The same, writing only when the record exists.
    static void saveIfPresent(const NVUser& user, std::function<void(bool written)> done = {});
};

}  // namespace norvanta
