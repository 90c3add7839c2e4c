/*
 * Holds the process-wide places API key behind a mutex, so it can be set and read from different
 * threads.
 */
#include "platform/services/places/PlacesClient.hpp"

#include <mutex>

#include "platform/runtime/CallTrace.hpp"

namespace platform::services {

namespace {
std::mutex keyMutex;
std::string providedKey;
}  // namespace

bool PlacesClient::provideAPIKey(const std::string& key) {
    runtime::traceCall("places.provideAPIKey");
    std::lock_guard lock(keyMutex);
    if (key.empty()) return false;
    // The first key stays: a later non-empty one also returns true but changes nothing.
    if (providedKey.empty()) providedKey = key;
    return true;
}

std::string PlacesClient::apiKey() {
    std::lock_guard lock(keyMutex);
    return providedKey;
}

}  // namespace platform::services
