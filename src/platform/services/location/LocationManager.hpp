#pragma once
// The location manager: delivers the device's position to its delegate while updates run.
// Rules:
// - Made and used on the main thread; every delegate call arrives later on the main queue,
//   never inside the call that caused it.
// - The delegate is held weakly. A manager without a delegate, or whose updates were stopped
//   before a delivery ran, drops that delivery.
// - Updates reach a manager only while the application is authorised; a refused or
//   restricted authorisation, or location services switched off, turns a start into a
//   failure with `LocationErrorCode::denied`.
// - Asking for when-in-use permission while the status is not determined shows the device's
//   prompt; its answer (LocationDevice::setPermissionAnswer) arrives on the main queue, after
//   which waiting updates start or fail.
// The device's side (its position, failures, the prompt's answer) is LocationDevice.
#include <memory>
#include <optional>
#include <vector>

#include "platform/services/location/Location.hpp"
#include "platform/services/location/LocationError.hpp"
#include "platform/services/location/LocationManagerDelegate.hpp"
#include "platform/services/location/LocationServices.hpp"

namespace platform::services {

// Accuracy values in metres; "best" is the platform's negative marker.
inline constexpr double kLocationAccuracyBest = -1.0;
inline constexpr double kLocationAccuracyNearestTenMeters = 10.0;
inline constexpr double kLocationAccuracyHundredMeters = 100.0;
inline constexpr double kLocationAccuracyKilometer = 1000.0;

class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> create();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate);
    void clearDelegate() { setDelegate({}); }
    std::shared_ptr<LocationManagerDelegate> delegate() const { return delegate_.lock(); }

    void requestWhenInUseAuthorization();
    void startMonitoringSignificantLocationChanges();
    void stopMonitoringSignificantLocationChanges();
    void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
    double desiredAccuracy() const { return desiredAccuracy_; }
    void startUpdatingLocation();
    void stopUpdatingLocation();

    bool isUpdatingLocation() const { return updating_; }
    bool isMonitoringSignificantLocationChanges() const { return monitoringSignificant_; }
    // The last position delivered to this manager; absent before the first.
    const std::optional<Location>& location() const { return location_; }

    // Test hooks: how often when-in-use permission was asked for through this manager.
    int whenInUseRequestCountForTesting() const { return whenInUseRequests_; }

private:
    friend class LocationDevice;
    LocationManager() = default;
    // Runs on the main queue: delivers what the device knows to a manager that waits for it.
    void serviceStart();
    void deliver(const std::vector<Location>& locations);
    void fail(const LocationError& error);
    bool receivesPositions() const { return updating_ || monitoringSignificant_; }

    std::weak_ptr<LocationManagerDelegate> delegate_;
    double desiredAccuracy_ = kLocationAccuracyBest;
    bool updating_ = false;
    bool monitoringSignificant_ = false;
    bool awaitingStart_ = false;  // started, and nothing delivered since
    std::optional<Location> location_;
    int whenInUseRequests_ = 0;
};

}  // namespace platform::services
