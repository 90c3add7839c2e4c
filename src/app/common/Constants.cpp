/*
 * Supplies process-wide texts and identifiers, and answers whether location may be used. Each text
 * function fills its own local static on the first call, from the deployment settings or the
 * language lookup, and hands out a reference to it from then on. ISlocationEnabled keeps nothing
 * and asks the platform on every call.
 */
#include "app/common/Constants.hpp"

#include "app/common/Localisation.hpp"
#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/services/location/LocationServices.hpp"

namespace norvanta {

namespace {
std::string setting(const char* key) { return platform::foundation::DeploymentSettings::current().value(key); }
}  // namespace

const std::string& iOSAppLink() {
    // The static lives until the process ends, so callers may hold the reference; a setting
    // changed after the first call is not picked up.
    static const std::string value = setting("iOSAppLink");
    return value;
}

const std::string& androidAppLink() {
    static const std::string value = setting("androidAppLink");
    return value;
}

const std::string& ShareAppLink() {
    // Building this text also fixes both links for the rest of the run. They depend on settings
    // alone, so the nested first-time initialisation cannot loop back here.
    static const std::string value =
        "Mit der Norvanta\u00AE-App findest du einen Nachbarn, mit dem Du Dir das Gassi gehen teilen kannst "
        "\n\n Google Store Link: " +
        androidAppLink() + " \n\n Apple Store Link: " + iOSAppLink();
    return value;
}

const std::string& adMobAppID() {
    static const std::string value = setting("adMobAppID");
    return value;
}

const std::string& bannerAdUnit() {
    static const std::string value = setting("bannerAdUnit");
    return value;
}

const std::string& BannerTestDevice() {
    static const std::string value = setting("BannerTestDevice");
    return value;
}

const std::string& GMSPlacesKey() {
    static const std::string value = setting("GMSPlacesKey");
    return value;
}

const std::string& ClientID() {
    static const std::string value = setting("ClientID");
    return value;
}

const std::string& oneSignalID() {
    static const std::string value = setting("oneSignalID");
    return value;
}

const std::string& loginAlertTitle() {
    // A language switch after the first call leaves this text as it is, unlike a direct lookup.
    static const std::string value = languageSelectedStringForKey("WARNING!");
    return value;
}

const std::string& emailEmpty() {
    static const std::string value = languageSelectedStringForKey("Email is required");
    return value;
}

const std::string& passwordEmpty() {
    static const std::string value = languageSelectedStringForKey("Password is required");
    return value;
}

const std::string& emailNotValid() {
    static const std::string value = languageSelectedStringForKey("Email is not valid");
    return value;
}

bool ISlocationEnabled() {
    using platform::services::LocationAuthorizationStatus;
    using platform::services::LocationServices;
    if (!LocationServices::locationServicesEnabled()) return false;
    // The status is held as an int and compared with the two permitted values, so a number the
    // enum does not name simply matches neither.
    int status = LocationServices::authorizationStatus();
    return status == static_cast<int>(LocationAuthorizationStatus::authorizedAlways) ||
           status == static_cast<int>(LocationAuthorizationStatus::authorizedWhenInUse);
}

}  // namespace norvanta
