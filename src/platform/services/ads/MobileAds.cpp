/*
 * Records the application id and the unit of each ad request in one process-wide state. Public
 * calls that touch that state take its mutex first, and the getters return copies made under the
 * lock, so a caller's result never changes behind it.
 */
#include "platform/services/ads/MobileAds.hpp"

#include <mutex>

#include "platform/runtime/CallTrace.hpp"

namespace platform::services {

struct MobileAds::State {
    std::mutex mutex;
    std::string applicationID;
    bool configured = false;
    std::vector<std::string> requestedUnits;
};

MobileAds& MobileAds::sharedInstance() {
    static MobileAds instance;
    return instance;
}

// The state lives outside the object, which is how const getters can lock its mutex.
MobileAds::State& MobileAds::state() const {
    static State s;
    return s;
}

// A later call replaces the earlier id.
void MobileAds::configure(const std::string& applicationID) {
    runtime::traceCall("ads.configure");
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.applicationID = applicationID;
    s.configured = true;
}

std::string MobileAds::applicationID() const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.applicationID;
}

bool MobileAds::isConfigured() const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.configured;
}

void MobileAds::load(const std::string& adUnitID, const AdRequest& request) {
    (void)request;
    runtime::traceCall("ads.loadRequest");
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Repeats are kept in order: loading "a", "a", "b" makes the request count 3.
    s.requestedUnits.push_back(adUnitID);
}

void MobileAds::resetForTesting() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.applicationID.clear();
    s.configured = false;
    s.requestedUnits.clear();
}

int MobileAds::requestCountForTesting() const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.requestedUnits.size());
}

std::vector<std::string> MobileAds::requestedUnitsForTesting() const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.requestedUnits;
}

}  // namespace platform::services
