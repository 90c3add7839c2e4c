/*
 * Fills one list row from a reply object, reading each key through textField so that rows with
 * gaps can still be built.
 */
#include "app/backend/User.hpp"

#include <nlohmann/json.hpp>

#include "app/common/JsonFields.hpp"

namespace norvanta {

// Members are initialised in declaration order, so distance is ready when serverDistance copies
// it; keep it declared first. phone is not listed and stays empty.
User::User(const nlohmann::json& payload)
    : userId(textField(payload, "user_id")),
      Name(textField(payload, "Name")),
      email(textField(payload, "email")),
      gender(textField(payload, "gender")),
      age(textField(payload, "age")),
      Image(textField(payload, "Image")),
      dogInfo(textField(payload, "dogInfo")),
      dogsName(textField(payload, "dog_name")),
      numOfDogs(textField(payload, "dogs_count")),
      about(textField(payload, "about")),
      status(textField(payload, "status")),
      favourite(textField(payload, "favourite")),
      distance(textField(payload, "distance")),
      serverDistance(distance) {}

}  // namespace norvanta
