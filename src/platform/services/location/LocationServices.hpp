#pragma once
// Location services, as the application asks about them: whether they are on for the device,
// and the application's authorisation, as the platform's raw status values. Safe from any
// queue. A fresh device has the services on and the authorisation not yet asked for.
namespace platform::services {

// The platform's authorisation states and their raw values; later platforms may add values.
enum class LocationAuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorizedAlways = 3,
    authorizedWhenInUse = 4,
};

class LocationServices {
public:
    static bool locationServicesEnabled();
    // The raw value; not necessarily one of LocationAuthorizationStatus.
    static int authorizationStatus();

    // The device's side: tests, the executable's platform commands and the permission
    // prompt set these.
    static void setLocationServicesEnabled(bool on);
    static void setAuthorizationStatus(int rawValue);
    static void setAuthorizationStatus(LocationAuthorizationStatus status) {
        setAuthorizationStatus(static_cast<int>(status));
    }
};

}  // namespace platform::services
