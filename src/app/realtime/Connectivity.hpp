#pragma once
// Whether the network is reachable, for the signed-in screens to ask before a request.
// One monitor for the whole process, made on first use (safe against concurrent first
// calls) and kept; each call asks it afresh, no change notifications are used.
namespace platform::services {
class ReachabilityMonitor;
}

namespace norvanta {

struct Connectivity {
    // The process's monitor; null only when the platform could not make one.
    static platform::services::ReachabilityMonitor* sharedInstance();
    // True when the network is reachable at the moment of the call; false without a monitor.
    static bool isConnectedToInternet();
};

}  // namespace norvanta
