#pragma once
// The signed-in user's own profile as "get_profile" returns it. Built from one user object of
// a reply; never fails: a key that is missing or not a text leaves its field empty.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace norvanta {

class Profile {
public:
    Profile() = default;
    explicit Profile(const nlohmann::json& payload);

    std::string email;
    std::string fullname;
    std::string id;
    std::string profilePic;
    std::string age;
    std::string gender;
    std::string numOfDogs;
    std::string dogsName;
    std::string about;
    std::string doginfo;
    std::string dogAddress;
};

}  // namespace norvanta
