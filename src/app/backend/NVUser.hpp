#pragma once
// The source of a user's realtime-database record (Users/<id>). Built from one user object of
// a back-end reply; never fails: a key that is missing or not a text leaves its field empty,
// and "time_stamp" is read only when it is a number. Equal when the ids are equal.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace norvanta {

class NVUser {
public:
    NVUser() = default;
    explicit NVUser(const nlohmann::json& payload);

    // The profile picture link.
    std::string image() const { return profilePic; }
    // The user record of fourteen keys: "status" "Online", "verify_status" "", "time_stamp"
    // the current wire time and "device_token" the player id DeviceToken holds. When the push
    // client knows this device's player id, it first stores it in DeviceToken and mirrors it
    // into the signed-in user's record. Call on the main queue.
    nlohmann::json firebaseInfo() const;

    bool operator==(const NVUser& other) const { return id == other.id; }

    std::string id;
    std::string name;
    std::string email;
    std::string profilePic;
    std::string deviceToken;
    std::string gender;
    std::string status;
    std::string verify_status;
    std::string dogcount;
    std::string distance;
    std::string dogname;
    std::string age;
    std::string aboutstory;
    double lastSeen = 0;
};

}  // namespace norvanta
