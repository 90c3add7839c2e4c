/*
 * Answers each monitor from one process-wide atomic flag, so a change through setNetworkReachable
 * also shows in monitors made earlier.
 */
#include "platform/services/reachability/ReachabilityMonitor.hpp"

#include <atomic>

namespace platform::services {

namespace {
std::atomic<bool> networkReachable{true};
}

std::unique_ptr<ReachabilityMonitor> ReachabilityMonitor::create() {
    // Uses new directly because make_unique cannot reach the private constructor.
    return std::unique_ptr<ReachabilityMonitor>(new ReachabilityMonitor());
}

bool ReachabilityMonitor::isReachable() const { return networkReachable.load(); }

void ReachabilityMonitor::setNetworkReachable(bool reachable) { networkReachable.store(reachable); }

}  // namespace platform::services
