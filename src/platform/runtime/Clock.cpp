/*
 * Reads the standard steady and system clocks as seconds, and moves a manual clock by changing two
 * stored numbers.
 */
#include "platform/runtime/Clock.hpp"

#include <chrono>

namespace platform::runtime {

double SystemClock::monotonic() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SystemClock::wallTime() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(double wallStart) : wallStart_(wallStart) {}

void ManualClock::advance(double seconds) {
    // Zero, negative and NaN steps are ignored.
    if (seconds > 0) elapsed_.store(elapsed_.load() + seconds);
}

void ManualClock::setWallTime(double secondsSince1970) {
    // wallTime() adds the elapsed seconds back: with 60 elapsed, setting 1000 stores 940.
    wallStart_.store(secondsSince1970 - elapsed_.load());
}

}  // namespace platform::runtime
