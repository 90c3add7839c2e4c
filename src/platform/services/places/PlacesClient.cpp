#include "platform/services/places/PlacesClient.hpp"

#include <mutex>

namespace platform::services {

namespace {
std::mutex keyMutex;
std::string apiKey;
}  // namespace

bool PlacesClient::provideAPIKey(const std::string& key) {
    std::lock_guard lock(keyMutex);
    apiKey = key;
    return !key.empty();
}

std::string PlacesClient::apiKeyForTesting() {
    std::lock_guard lock(keyMutex);
    return apiKey;
}

}  // namespace platform::services
