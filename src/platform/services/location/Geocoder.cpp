/*
 * Answers reverse geocoding from one process-wide script, which GeocoderScript fills and Geocoder
 * reads under the same mutex. A request copies the scripted answer during the call and posts it to
 * the main run loop, so scripting again afterwards changes later requests only. Placemarks and
 * error exclude each other: setting one clears the other.
 */
#include "platform/services/location/Geocoder.hpp"

#include "platform/services/location/GeocoderScript.hpp"
#include "platform/services/location/Placemark.hpp"

#include <mutex>
#include <optional>
#include <vector>

#include "platform/runtime/CallTrace.hpp"
#include "platform/runtime/RunLoop.hpp"

namespace platform::services {

namespace {
struct Script {
    std::mutex mutex;
    std::vector<Placemark> placemarks;
    std::optional<LocationError> error = LocationError::make(LocationErrorCode::geocodeFoundNoResult);
    int requests = 0;
};
Script& script() {
    static Script s;
    return s;
}

}  // namespace

void Geocoder::reverseGeocodeLocation(const Location& location, CompletionHandler completion) {
    runtime::traceCall("geocoder.reverseGeocodeLocation");
    std::vector<Placemark> placemarks;
    std::optional<LocationError> error;
    {
        auto& s = script();
        std::lock_guard lock(s.mutex);
        ++s.requests;
        placemarks = s.placemarks;
        error = s.error;
    }
    // A placemark scripted without a position takes the one asked about. This changes the
    // request's own copy, so the next request fills in its own position.
    for (auto& p : placemarks)
        if (!p.location) p.location = location;
    runtime::RunLoop::main().post(
        [completion = std::move(completion), placemarks = std::move(placemarks), error = std::move(error)] {
            if (completion) completion(error ? std::vector<Placemark>{} : placemarks, error);
        });
}

void GeocoderScript::answerPlacemarks(std::vector<Placemark> placemarks) {
    auto& s = script();
    std::lock_guard lock(s.mutex);
    s.placemarks = std::move(placemarks);
    s.error.reset();
}

void GeocoderScript::answerError(LocationError error) {
    auto& s = script();
    std::lock_guard lock(s.mutex);
    s.placemarks.clear();
    s.error = std::move(error);
}

// Leaves the request count as it is, so a test has to compare counts before and after.
void GeocoderScript::reset() { answerError(LocationError::make(LocationErrorCode::geocodeFoundNoResult)); }

int GeocoderScript::requestCount() {
    auto& s = script();
    std::lock_guard lock(s.mutex);
    return s.requests;
}

}  // namespace platform::services
