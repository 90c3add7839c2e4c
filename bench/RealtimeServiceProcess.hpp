#pragma once
// norvanta-realtime started for a benchmark as run.sh starts it: a child process on a free port
// of 127.0.0.1, its tree in memory, its secret in an owner-only file beside the benchmark's
// temporary folder. Its CPU time is read through the child's CPU-time clock,
// so a side that goes through it counts the service's work too; and the memory figures of a
// process (resident now, the peak since a reset) for what a client holds.
#include <malloc.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/Harness.hpp"

namespace benchsupport {

class RealtimeServiceProcess {
public:
    RealtimeServiceProcess() {
        const auto secretFile = folder_.path() / "secret";
        std::ofstream(secretFile) << secret_ << "\n";
        std::filesystem::permissions(secretFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        process_ = std::make_unique<testsupport::ChildProcess>(
            NORVANTA_REALTIME, std::vector<std::string>{"--port", "0", "--secret-file", secretFile.string()});
        // Its first line names its link: "Norvanta realtime database on http://127.0.0.1:N/".
        auto line = process_->readLine(std::chrono::seconds(30));
        auto at = line ? line->find("http://") : std::string::npos;
        if (at == std::string::npos) throw std::runtime_error("norvanta-realtime did not start: " + process_->errorOutput());
        link_ = line->substr(at, line->find(' ', at) - at);
        if (clock_getcpuclockid(process_->pid(), &cpuClock_) != 0) cpuClock_ = -1;
    }
    const std::string& link() const { return link_; }
    // What every request must carry as its "auth" parameter.
    const std::string& secret() const { return secret_; }
    // The link of a document ("Users/7") with the secret.
    std::string documentLink(const std::string& path) const { return link_ + path + ".json?auth=" + secret_; }
    // The service's CPU time so far (0 when the system does not tell it).
    double cpuSeconds() const {
        timespec t{};
        if (cpuClock_ == -1 || clock_gettime(cpuClock_, &t) != 0) return 0;
        return double(t.tv_sec) + t.tv_nsec * 1e-9;
    }

private:
    testsupport::TempFolder folder_;
    const std::string secret_ = "bench-" + std::to_string(std::random_device{}());
    std::unique_ptr<testsupport::ChildProcess> process_;
    std::string link_;
    clockid_t cpuClock_ = -1;
};

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline double processStatusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// Starts a memory measurement: freed memory goes back to the system first (so that what the
// measured work touches shows as growth) and the peak is set to what is resident now.
// Returns the resident bytes at the start.
inline double startMemoryMeasurement() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return processStatusBytes("VmRSS");
}

// The machine's load over the last minute, as `uptime` gives it.
inline double oneMinuteLoad() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

inline double heapInUse() {
    auto info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

}  // namespace benchsupport
