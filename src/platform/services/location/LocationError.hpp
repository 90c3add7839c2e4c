#pragma once
#include <string>

namespace platform::services {

// Error codes of the location domain, as the platform numbers them.
enum class LocationErrorCode : int {
    locationUnknown = 0,
    denied = 1,
    network = 2,
    geocodeFoundNoResult = 8,
    geocodeCanceled = 10,
};

struct LocationError {
    int code = 0;
    std::string localizedDescription;
    static LocationError make(LocationErrorCode code);
};

}  // namespace platform::services
