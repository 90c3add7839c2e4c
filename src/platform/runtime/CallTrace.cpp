/*
 * Appends each traced name to the sink on top of a process-wide stack that live captures join and
 * leave, with one mutex for the stack and one per sink for its names.
 */
#include "platform/runtime/CallTrace.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace platform::runtime {

struct CallTraceCapture::Sink {
    mutable std::mutex mutex;
    std::vector<std::string> calls;
};

namespace {
struct TraceState {
    std::mutex mutex;
    std::vector<std::shared_ptr<CallTraceCapture::Sink>> captures;  // innermost last
    std::atomic<bool> active{false};
};
TraceState& state() {
    static TraceState s;
    return s;
}
}  // namespace

void traceCall(std::string_view name) {
    auto& s = state();
    // Only a cheap early exit: the stack is checked again under the lock, since the last capture
    // may end in between.
    if (!s.active.load(std::memory_order_relaxed)) return;
    std::shared_ptr<CallTraceCapture::Sink> sink;
    {
        std::lock_guard lock(s.mutex);
        if (s.captures.empty()) return;
        // Sharing ownership keeps the sink valid if its capture is destroyed before the name is
        // appended.
        sink = s.captures.back();
    }
    std::lock_guard lock(sink->mutex);
    sink->calls.emplace_back(name);
}

CallTraceCapture::CallTraceCapture() : sink_(std::make_shared<Sink>()) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(sink_);
    s.active = true;
}

CallTraceCapture::~CallTraceCapture() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Removes by identity, not from the top, so captures may end in any order.
    s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), sink_), s.captures.end());
    s.active = !s.captures.empty();
}

std::vector<std::string> CallTraceCapture::calls() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->calls;
}

std::vector<std::string> CallTraceCapture::callsStartingWith(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const auto& call : calls()) {
        for (const auto& prefix : prefixes) {
            // An empty prefix matches every call; the break keeps a call that matches several
            // prefixes from being listed twice.
            if (call.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(call);
                break;
            }
        }
    }
    return out;
}

std::size_t CallTraceCapture::count(std::string_view name) const {
    auto all = calls();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), name));
}

}  // namespace platform::runtime
