/*
 * Hands the given app id to the shared ad service's configure call.
 */
#include "app/shell/AdmobManager.hpp"

#include "platform/services/ads/MobileAds.hpp"

namespace norvanta {

void AdmobManager::AdmobInit(const std::string& adMobAppID) {
    platform::services::MobileAds::sharedInstance().configure(adMobAppID);
}

}  // namespace norvanta
