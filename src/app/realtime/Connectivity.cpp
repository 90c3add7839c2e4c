/*
 * Answers reachability questions through one lazily made monitor.
 */
#include "app/realtime/Connectivity.hpp"

#include <memory>

#include "platform/services/reachability/ReachabilityMonitor.hpp"

namespace norvanta {

platform::services::ReachabilityMonitor* Connectivity::sharedInstance() {
    // The initializer runs once, so a null result is kept too: creation isn't tried again and
    // isConnectedToInternet() stays false.
    static const std::unique_ptr<platform::services::ReachabilityMonitor> monitor =
        platform::services::ReachabilityMonitor::create();
    return monitor.get();
}

bool Connectivity::isConnectedToInternet() {
    auto* monitor = sharedInstance();
    return monitor != nullptr && monitor->isReachable();
}

}  // namespace norvanta
