/*
 * Remembers the first start and its reporter list in one mutex-guarded state shared by the
 * process.
 */
#include "platform/services/crash/CrashReporting.hpp"

#include <mutex>

#include "platform/runtime/CallTrace.hpp"

namespace platform::services {

namespace {
struct State {
    std::mutex mutex;
    bool started = false;
    std::vector<std::string> reporters;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

void CrashReporting::start(const std::vector<std::string>& reporters) {
    runtime::traceCall("crash.start");
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Test and set happen under one lock, so of two threads starting at once exactly one stores
    // its list and the other's is dropped.
    if (s.started) return;
    s.started = true;
    s.reporters = reporters;
}

bool CrashReporting::isStarted() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.started;
}

std::vector<std::string> CrashReporting::reporters() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.reporters;
}

}  // namespace platform::services
