/*
 * Turns each own-profile request into one call of ProfileRequests, picking the endpoint and the
 * fetch rules, and owns the state that replies fill in. The fetch, the reload and the status
 * report all pass the same state_, so the reply posted last to the main queue decides what
 * profile() returns. The save passes no state and leaves the held profile as it was.
 */
#include "app/backend/ProfilleDataManager.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/API.hpp"

namespace norvanta {

ProfilleDataManager::ProfilleDataManager() : state_(std::make_shared<ProfileRequests::State>()) {}

void ProfilleDataManager::fetchProfile(const std::string& userId, Completion completion) {
    ProfileRequests::fetch(state_, API::fetchUserProfile, nlohmann::json{{"user_id", userId}},
                           {ProfileRequests::RecordRule::refreshWhenPresent, true}, std::move(completion));
}

void ProfilleDataManager::reloadProfile(const std::string& userId, Completion completion) {
    // The third rule value, completesAfterRecord, is all that sets this apart from fetchProfile; a
    // caller that writes to the realtime record next depends on it.
    ProfileRequests::fetch(state_, API::fetchUserProfile, nlohmann::json{{"user_id", userId}},
                           {ProfileRequests::RecordRule::refreshWhenPresent, true, true}, std::move(completion));
}

void ProfilleDataManager::saveProfile(const nlohmann::json& params, std::shared_ptr<const platform::graphics::Bitmap> picture,
                                      Completion completion) {
    ProfileRequests::upload(API::saveUserProfile, params, std::move(picture), std::move(completion));
}

void ProfilleDataManager::updateOnlineOfflineStatus(const std::string& userId, const std::string& status,
                                                    Completion completion) {
    // The REST client recognises {"status": "Offline"} and sends it in the background.
    ProfileRequests::fetch(state_, API::updateStatus, nlohmann::json{{"user_id", userId}, {"status", status}},
                           {ProfileRequests::RecordRule::refreshWhenPresent, false}, std::move(completion));
}

}  // namespace norvanta
