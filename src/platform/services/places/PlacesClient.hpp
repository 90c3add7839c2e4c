#pragma once
// The places service: the application gives it its key once at launch; the autocomplete that
// uses the key comes with the screens that search for an address. Safe from any queue.
#include <string>

namespace platform::services {

class PlacesClient {
public:
    // True when the key was taken (a non-empty key); the service keeps the first one it took.
    static bool provideAPIKey(const std::string& key);
    // The key in use, empty until one was provided. Never log it.
    static std::string apiKey();
};

}  // namespace platform::services
