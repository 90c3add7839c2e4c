#pragma once
// One row of the back end's user lists ("all_users", "get_user_favourite"): another user as
// the lists show them. Built from one user object of a reply; never fails: a key that is
// missing or not a text leaves its field empty.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace norvanta {

class User {
public:
    User() = default;
    explicit User(const nlohmann::json& payload);
    // The same from an object that is not used afterwards: its texts are moved, not copied
    // (a list reply holds thousands of rows).
    explicit User(nlohmann::json&& payload);

    std::string userId;
    std::string Name;
    std::string email;
    std::string phone;  // never in a reply
    std::string gender;
    std::string age;
    std::string Image;
    std::string dogInfo;
    std::string dogsName;
    std::string numOfDogs;
    std::string about;
    std::string status;
    std::string favourite;  // "0": the signed-in user has not marked this user
    std::string distance;
    std::string serverDistance;  // a second copy of "distance"
};

}  // namespace norvanta
