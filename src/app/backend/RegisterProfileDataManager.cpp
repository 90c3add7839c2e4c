/*
 * Forwards the registration screen's load and save to ProfileRequests, keeping the state in which
 * a load leaves its profile.
 */
#include "app/backend/RegisterProfileDataManager.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/API.hpp"

namespace norvanta {

RegisterProfileDataManager::RegisterProfileDataManager() : state_(std::make_shared<ProfileRequests::State>()) {}

void RegisterProfileDataManager::fetchUserProfile(const std::string& userId, Completion completion) {
    // createWhenAbsent suits an account that may have no realtime record yet. With the second
    // value false, a reply "User does not exist!" is reported as "Request failed!".
    ProfileRequests::fetch(state_, API::fetchUserProfile, nlohmann::json{{"user_id", userId}},
                           {ProfileRequests::RecordRule::createWhenAbsent, false}, std::move(completion));
}

void RegisterProfileDataManager::setUserProfile(const nlohmann::json& params,
                                                std::shared_ptr<const platform::graphics::Bitmap> picture,
                                                Completion completion) {
    ProfileRequests::upload(API::setUserProfile, params, std::move(picture), std::move(completion));
}

}  // namespace norvanta
