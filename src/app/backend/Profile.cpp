/*
 * Fills a profile from a reply's user object, one text per field. The keys mix spellings, such as
 * "Name", "dogInfo" and "dog_name", and "dogs_count" is kept as the raw text rather than turned
 * into a number.
 */
#include "app/backend/Profile.hpp"

#include <nlohmann/json.hpp>

#include "app/common/JsonFields.hpp"

namespace norvanta {

Profile::Profile(const nlohmann::json& payload)
    : email(textField(payload, "email")),
      fullname(textField(payload, "Name")),
      id(textField(payload, "user_id")),
      profilePic(textField(payload, "profilePic")),
      age(textField(payload, "age")),
      gender(textField(payload, "gender")),
      numOfDogs(textField(payload, "dogs_count")),
      dogsName(textField(payload, "dog_name")),
      about(textField(payload, "about")),
      doginfo(textField(payload, "dogInfo")),
      dogAddress(textField(payload, "dog_address")) {}

}  // namespace norvanta
