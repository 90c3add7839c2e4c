#pragma once

namespace platform::services {

struct LocationCoordinate2D {
    double latitude = 0.0;   // degrees
    double longitude = 0.0;  // degrees
};

struct Location {
    LocationCoordinate2D coordinate;
    double horizontalAccuracy = 5.0;  // metres
    double timestamp = 0.0;           // seconds since 1970, the run loop's wall clock when made
};

}  // namespace platform::services
