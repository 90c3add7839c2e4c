#pragma once
// Crash reporting: started once at launch with the reporters that should collect. The stand-in
// only remembers that it runs and with which reporters; a device binding would install its
// handlers here. Safe from any queue.
#include <string>
#include <vector>

namespace platform::services {

class CrashReporting {
public:
    // Later calls add nothing: the first start wins.
    static void start(const std::vector<std::string>& reporters);
    static bool isStarted();
    static std::vector<std::string> reporters();
};

}  // namespace platform::services
