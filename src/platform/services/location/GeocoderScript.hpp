#pragma once
#include <vector>

#include "platform/services/location/LocationError.hpp"

namespace platform::services {

struct Placemark;

// The service's side, for tests and the executable's platform commands: what every later
// request answers until scripted again.
class GeocoderScript {
public:
    static void answerPlacemarks(std::vector<Placemark> placemarks);
    static void answerError(LocationError error);
    // Back to "no result" (a geocodeFoundNoResult error).
    static void reset();
    static int requestCount();
};

}  // namespace platform::services
