#pragma once
// Named constants and configuration shared by the whole application. The functions below
// give globals that are made once, on first use (a thread-safe one-time initialisation), and
// never change afterwards; they may be read from any thread.
#include <string>

namespace norvanta {

// Groups named constants; holds no fields.
struct Constants {
    // Keys of the user defaults store.
    struct userDefaults {
        // The stored language code, "de" or "en".
        static constexpr const char* languagecode = "languageCode";
    };
};

// The store pages of the application (deployment settings "iOSAppLink", "androidAppLink").
const std::string& iOSAppLink();
const std::string& androidAppLink();
// The invitation text of the share actions: always German, never looked up.
const std::string& ShareAppLink();

// Identifiers of the outside services. They belong to the deployment, so they are read from
// the deployment settings under their own names.
const std::string& adMobAppID();
const std::string& bannerAdUnit();
const std::string& BannerTestDevice();
const std::string& GMSPlacesKey();
const std::string& ClientID();
const std::string& oneSignalID();

// Message texts, looked up once in the language stored at their first use and then kept.
const std::string& loginAlertTitle();  // "WARNING!"
const std::string& emailEmpty();       // "Email is required"
const std::string& passwordEmpty();    // "Password is required"
const std::string& emailNotValid();    // "Email is not valid"

inline constexpr const char* appHighlightColor = "#007AFF";
inline constexpr const char* lightGrayColor = "#E3E3E3";
inline constexpr const char* fontName1 = "CustomFont-Regular";

// True when the device's location services are on and the application may use the location
// always or when in use; false for every other authorisation, including unknown values.
bool ISlocationEnabled();

}  // namespace norvanta
