#pragma once
// The places service, as the application starts it: it is given the API key once at launch.
// Safe from any queue.
#include <string>

namespace platform::services {

class PlacesClient {
public:
    // Keeps the key for the autocomplete screens; true when the key is not empty.
    static bool provideAPIKey(const std::string& key);
    static std::string apiKeyForTesting();
};

}  // namespace platform::services
