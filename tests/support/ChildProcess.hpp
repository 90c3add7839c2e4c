#pragma once
// A program started by a test or benchmark, talked to over its standard input and output as
// a user in a terminal would. Standard error is kept apart and read on demand. The process is
// killed when the object goes, if it still runs.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // Starts `program` with the arguments; `environment` entries are added to (or replace)
    // this process's environment. With `ownProcessGroup` it leads a process group of its own,
    // as a terminal's shell starts a command: signalGroup() then reaches it and every process
    // it started there, as Ctrl-C would. Throws std::runtime_error when it cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {}, bool ownProcessGroup = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes to standard input (a line: add the newline). False when the input is closed.
    bool write(const std::string& text);
    void closeInput();

    // The next line of standard output, waiting up to the timeout; absent at the end of output
    // or when the time ran out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Reads lines until one satisfies the predicate; that line, or absent.
    template <typename Predicate>
    std::optional<std::string> readUntil(Predicate predicate,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto line = readLine(left);
            if (!line) return std::nullopt;
            if (predicate(*line)) return line;
        }
    }
    // Every line of standard output read so far.
    const std::vector<std::string>& output() const { return lines_; }
    // What the program wrote to standard error so far (without waiting).
    std::string errorOutput();

    // Waits for the exit; the exit status (128 + signal when killed), absent on time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // SIGKILL to the program (with its process group, when it has one of its own).
    void kill();
    // Sends `signal` to the program's process group (it must have one of its own).
    void signalGroup(int signal);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outBuffer_;
    bool outEnded_ = false;
    std::string errText_;
    bool errEnded_ = false;  // the program closed its standard error
    std::vector<std::string> lines_;
    std::optional<int> status_;
    bool ownProcessGroup_ = false;
};

}  // namespace testsupport
