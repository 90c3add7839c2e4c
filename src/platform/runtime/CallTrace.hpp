#pragma once
// A trace of calls into the platform, for tests that check the order in which the application
// drives its outside services. Stand-ins name each call they take with traceCall(); nothing is
// kept unless a CallTraceCapture is alive, so the production cost is one check.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::runtime {

void traceCall(std::string_view name);

// Collects every traced call while alive (innermost capture wins). Safe from any queue.
class CallTraceCapture {
public:
    CallTraceCapture();
    ~CallTraceCapture();
    CallTraceCapture(const CallTraceCapture&) = delete;
    CallTraceCapture& operator=(const CallTraceCapture&) = delete;

    std::vector<std::string> calls() const;
    // The calls whose name starts with one of the prefixes, in order.
    std::vector<std::string> callsStartingWith(const std::vector<std::string>& prefixes) const;
    std::size_t count(std::string_view name) const;

    struct Sink;

private:
    std::shared_ptr<Sink> sink_;
};

}  // namespace platform::runtime
