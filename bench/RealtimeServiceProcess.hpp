#pragma once
// norvanta-realtime started for a benchmark as run.sh starts it: a child process on a free port
// of 127.0.0.1, its tree in memory (or in a data folder of its own, journaled), its secret in an
// owner-only file beside the benchmark's temporary folder. Its CPU time is read through the
// child's CPU-time clock, so a side that goes through it counts the service's work too; and the
// memory figures of a process (resident now, the peak since a reset) for what a client holds.
// NORVANTA_REALTIME_PROGRAM, when set, names another build of the program to measure (the code
// before a change, for its figures beside the new ones).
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
    enum class Tree { inMemory, inDataFolder };
    explicit RealtimeServiceProcess(Tree tree = Tree::inMemory) {
        const auto secretFile = folder_.path() / "secret";
        std::ofstream(secretFile) << secret_ << "\n";
        std::filesystem::permissions(secretFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::vector<std::string> arguments{"--port", "0", "--secret-file", secretFile.string()};
        if (tree == Tree::inDataFolder) arguments.insert(arguments.end(), {"--data", dataFolder().string()});
        const char* other = std::getenv("NORVANTA_REALTIME_PROGRAM");
        process_ = std::make_unique<testsupport::ChildProcess>(other && *other ? other : NORVANTA_REALTIME, arguments);
        // Its first line names its link: "Norvanta realtime database on http://127.0.0.1:N/".
        auto line = process_->readLine(std::chrono::seconds(30));
        auto at = line ? line->find("http://") : std::string::npos;
        if (at == std::string::npos) throw std::runtime_error("norvanta-realtime did not start: " + process_->errorOutput());
        link_ = line->substr(at, line->find(' ', at) - at);
        if (clock_getcpuclockid(process_->pid(), &cpuClock_) != 0) cpuClock_ = -1;
    }
    const std::string& link() const { return link_; }
    int port() const { return std::stoi(link_.substr(link_.rfind(':') + 1)); }
    pid_t pid() const { return process_->pid(); }
    std::filesystem::path dataFolder() const { return folder_.path() / "data"; }
    // A line of the service's /proc status in bytes ("VmRSS", "VmHWM").
    double statusBytes(const std::string& field) const;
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

// A line of a process's /proc status in bytes ("VmRSS", "VmHWM"); this process's by default.
inline double processStatusBytes(const std::string& field, const std::string& process = "self") {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024;
    return 0;
}

inline double RealtimeServiceProcess::statusBytes(const std::string& field) const {
    return processStatusBytes(field, std::to_string(pid()));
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
