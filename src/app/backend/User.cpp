#include "app/backend/User.hpp"

#include <nlohmann/json.hpp>

#include "app/common/JsonFields.hpp"

namespace norvanta {

namespace {
// The fields in one place for both constructors; `text` reads (or takes) one text.
template <class Payload, class Text>
void fill(User& user, Payload& payload, Text text) {
    user.userId = text(payload, "user_id");
    user.Name = text(payload, "Name");
    user.email = text(payload, "email");
    user.gender = text(payload, "gender");
    user.age = text(payload, "age");
    user.Image = text(payload, "Image");
    user.dogInfo = text(payload, "dogInfo");
    user.dogsName = text(payload, "dog_name");
    user.numOfDogs = text(payload, "dogs_count");
    user.about = text(payload, "about");
    user.status = text(payload, "status");
    user.favourite = text(payload, "favourite");
    user.distance = text(payload, "distance");
    user.serverDistance = user.distance;
}
}  // namespace

User::User(const nlohmann::json& payload) { fill(*this, payload, textField); }

User::User(nlohmann::json&& payload) { fill(*this, payload, takeText); }

}  // namespace norvanta
