/*
 * Callbacks through which a location manager reports positions and failures. Both have empty
 * default bodies, so an implementer overrides just what it needs, and the manager argument lets
 * one delegate serve several managers.
 */
#pragma once
#include <vector>

#include "platform/services/location/Location.hpp"
#include "platform/services/location/LocationError.hpp"

namespace platform::services {

class LocationManager;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    // One or more new positions, oldest first.
    virtual void didUpdateLocations(LocationManager& manager, const std::vector<Location>& locations) {
        (void)manager;
        (void)locations;
    }
    virtual void didFailWithError(LocationManager& manager, const LocationError& error) {
        (void)manager;
        (void)error;
    }
};

}  // namespace platform::services
