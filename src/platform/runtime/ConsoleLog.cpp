/*
 * Sends each line to the innermost live capture or, when there is none and echo is on, to standard
 * error. Captures push their sink on a process-wide stack and take it off when they end. The echo
 * flag and the capture count are atomics, so a disabled log is detected without locking.
 */
#include "platform/runtime/ConsoleLog.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace platform::runtime {

namespace {
struct LogState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogCapture::Sink>> captures;  // innermost last
    std::atomic<bool> echo{true};
    std::atomic<int> captureCount{0};  // captures.size(), readable without the lock
};
LogState& logState() {
    static LogState s;
    return s;
}
}  // namespace

void consoleLog(std::string_view label, std::string_view value) {
    // With the log off (the executable's default) a line costs a look at two flags.
    if (!consoleLogEnabled()) return;
    std::string line;
    line.reserve(label.size() + value.size());
    line.append(label).append(value);
    auto& s = logState();
    std::shared_ptr<LogCapture::Sink> sink;
    {
        std::lock_guard lock(s.mutex);
        // Decided under the lock, since captures may have come or gone after the flags were read;
        // the shared pointer keeps the sink alive for the append.
        if (!s.captures.empty()) sink = s.captures.back();
    }
    if (sink) {
        std::lock_guard lock(sink->mutex);
        sink->lines.push_back(std::move(line));
        return;
    }
    // Checked again because the line may have been let through for a capture that has since ended.
    if (s.echo) {
        // Standard error through stdio: the iostreams would be set up at every start for it.
        line += '\n';
        std::lock_guard lock(s.mutex);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

void setConsoleEcho(bool on) { logState().echo = on; }

bool consoleLogEnabled() {
    auto& s = logState();
    return s.echo.load(std::memory_order_relaxed) || s.captureCount.load(std::memory_order_acquire) > 0;
}

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    auto& s = logState();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(sink_);
    s.captureCount.store(static_cast<int>(s.captures.size()), std::memory_order_release);
}

LogCapture::~LogCapture() {
    auto& s = logState();
    std::lock_guard lock(s.mutex);
    // Matched by sink, so an outer capture can end first without disturbing the inner one.
    s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), sink_), s.captures.end());
    s.captureCount.store(static_cast<int>(s.captures.size()), std::memory_order_release);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->lines;
}

std::string LogCapture::text() const {
    std::string out;
    for (const auto& l : lines()) {
        if (!out.empty()) out += '\n';
        out += l;
    }
    return out;
}

// Searches the joined text, so a needle containing a newline can match across two lines.
bool LogCapture::contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }

}  // namespace platform::runtime
