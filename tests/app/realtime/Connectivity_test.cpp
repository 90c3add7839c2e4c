/*
 * Checks that connectivity is looked up afresh on each call and that all threads get the same
 * monitor.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/realtime/Connectivity.hpp"
#include "platform/services/reachability/ReachabilityMonitor.hpp"

using norvanta::Connectivity;
using platform::services::ReachabilityMonitor;

TEST(Connectivity, ReportsTheNetworkAtTheMomentOfEachCall) {
    EXPECT_TRUE(Connectivity::isConnectedToInternet());  // reachable by default
    ReachabilityMonitor::setNetworkReachable(false);
    EXPECT_FALSE(Connectivity::isConnectedToInternet());  // dropped: no notification needed
    // Reachability is set through a static call, so it is put back for whatever runs next.
    ReachabilityMonitor::setNetworkReachable(true);
    EXPECT_TRUE(Connectivity::isConnectedToInternet());
}

TEST(Connectivity, ConcurrentFirstCallsShareOneMonitor) {
    std::vector<ReachabilityMonitor*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the vector needs no lock, and joining makes the
    // results readable.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Connectivity::sharedInstance(); });
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (auto* monitor : seen) EXPECT_EQ(monitor, seen[0]);
}
