#pragma once
// Network reachability: a monitor answers, at the moment it is asked, whether a network path
// is available. A monitor made without a host name judges general internet reachability.
// Every monitor of the process sees the one simulated network of the device, reachable until
// a test or the executable's platform command says otherwise. Safe from any queue.
#include <memory>

namespace platform::services {

class ReachabilityMonitor {
public:
    // A monitor for general internet reachability (no host). Never absent here; a device
    // binding may fail to make one.
    static std::unique_ptr<ReachabilityMonitor> create();

    bool isReachable() const;

    // The device's side: whether the network is reachable now (default true).
    static void setNetworkReachable(bool reachable);

private:
    ReachabilityMonitor() = default;
};

}  // namespace platform::services
