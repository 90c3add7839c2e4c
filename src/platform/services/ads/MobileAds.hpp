#pragma once
// The ad service's client: configured once per launch with the application's ad id, then
// banners load ad requests through it. This stand-in delivers no ads; it keeps what a test or
// the screen wants to know: the application id and the ad requests sent. Safe from any queue.
#include <string>
#include <vector>

namespace platform::services {

// One ad request: default contents, no targeting.
struct AdRequest {
    std::vector<std::string> testDevices;
};

class MobileAds {
public:
    static MobileAds& sharedInstance();

    void configure(const std::string& applicationID);
    std::string applicationID() const;
    bool isConfigured() const;

    // Called by banners: one ad request for the unit.
    void load(const std::string& adUnitID, const AdRequest& request);

    // Test hooks: the ad requests sent in this process, by unit id.
    int requestCountForTesting() const;
    std::vector<std::string> requestedUnitsForTesting() const;
    // Back to a fresh launch: not configured, no requests sent.
    void resetForTesting();

private:
    MobileAds() = default;
    struct State;
    State& state() const;
};

}  // namespace platform::services
