#pragma once
#include <optional>
#include <vector>

#include "platform/services/location/Location.hpp"
#include "platform/services/location/LocationError.hpp"
#include "platform/services/location/LocationServices.hpp"

namespace platform::services {

// The device's side: the position the hardware reports, failures, and how the user answers
// the permission prompt. Tests and the executable's platform commands drive it; call it on
// the main thread.
class LocationDevice {
public:
    // The answer to the next when-in-use prompt (default: allowed while in use).
    static void setPermissionAnswer(LocationAuthorizationStatus answer);
    // The device moves: every manager that receives positions and is authorised gets it.
    static void moveTo(LocationCoordinate2D coordinate);
    // Several fixes in one delivery, oldest first; the last one is the device's position.
    static void deliver(std::vector<Location> locations);
    // The hardware fails: every manager with running updates gets the error.
    static void fail(LocationError error);
    // The device's current position, absent until it first moved.
    static std::optional<Location> position();
    // Test hook: a device that never moved, whose user allows the use while in use.
    static void reset();
};

}  // namespace platform::services
