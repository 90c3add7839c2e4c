/*
 * Starts a program with fork and execve and joins its three standard streams to pipes, so a test
 * can type to it and read its replies. Output passes from the pipe into a buffer, and readLine()
 * cuts it there into lines. Both readLine() and wait() empty standard output and standard error as
 * they go, since a child facing a full pipe would stall. The exit status is kept once it is
 * collected, and the destructor kills the program only while none is held.
 */
#include "support/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, bool ownProcessGroup)
    : ownProcessGroup_(ownProcessGroup) {
    // In each pair, index 0 is the reading end and 1 the writing end. O_CLOEXEC closes these
    // descriptors at execve, while the dup2 copies on 0, 1 and 2 stay open. Without it the child
    // would hold its own input's writing end and never see end of input.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    // Built before fork: only async-signal-safe calls after it.
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    // These pointers refer into argStrings, which must not change from here until execve.
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Applied after the inherited entries, so a name in both takes the caller's value.
    for (const auto& [k, v] : environment) env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // execve returns only on failure, so a program that cannot be run shows up as exit status 127
    // from wait(), not as an exception.
    if (pid_ == 0) {
        if (ownProcessGroup) ::setpgid(0, 0);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // Set on both sides: whichever runs first, the group exists before either goes on.
    if (ownProcessGroup) ::setpgid(pid_, pid_);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    ::fcntl(err_, F_SETFL, ::fcntl(err_, F_GETFL) | O_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);  // a child that ended must not end the test with it
}

ChildProcess::~ChildProcess() {
    if (!status_) {
        kill();
        wait(std::chrono::seconds(5));
    }
    for (int fd : {in_, out_, err_})
        if (fd >= 0) ::close(fd);
}

bool ChildProcess::write(const std::string& text) {
    if (in_ < 0) return false;
    const char* data = text.data();
    std::size_t left = text.size();
    // A pipe may take only part of the text, so the rest is sent in further rounds.
    while (left > 0) {
        ssize_t n = ::write(in_, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void ChildProcess::closeInput() {
    if (in_ >= 0) ::close(in_);
    // Makes a later write() return false and keeps the destructor from closing the descriptor
    // again.
    in_ = -1;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (auto nl = outBuffer_.find('\n'); nl != std::string::npos) {
            std::string line = outBuffer_.substr(0, nl);
            outBuffer_.erase(0, nl + 1);
            lines_.push_back(line);
            return line;
        }
        // A last line without a newline still counts: "a\nb" gives "a", then "b", then nothing. On
        // a time-out the partial line stays buffered for the next call.
        if (outEnded_) {
            if (outBuffer_.empty()) return std::nullopt;
            std::string line = std::move(outBuffer_);
            outBuffer_.clear();
            lines_.push_back(line);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        // Standard error is drained while waiting, so a program that logs a lot never blocks
        // on a full pipe.
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // Once standard error has ended it is left out, because its hang-up would wake poll at
        // once every time.
        int ready = ::poll(fds, errEnded_ ? 1 : 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        if (!errEnded_ && fds[1].revents) errorOutput();
        if (!fds[0].revents) continue;
        char buffer[4096];
        ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            outEnded_ = true;
        else
            outBuffer_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ChildProcess::errorOutput() {
    char buffer[4096];
    while (true) {
        ssize_t n = ::read(err_, buffer, sizeof buffer);
        if (n == 0) errEnded_ = true;
        // The descriptor is non-blocking, so a negative result usually means nothing is waiting
        // now; only 0 marks the end.
        if (n <= 0) break;
        errText_.append(buffer, static_cast<std::size_t>(n));
    }
    return errText_;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    // waitpid can collect a child only once, so later calls answer from the stored status.
    if (status_) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // An exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Keep the pipes drained so the child never blocks on a full pipe while it ends.
        errorOutput();
        // What is drained here goes to the same buffer, so readLine() can still return it after
        // the exit.
        pollfd fd{out_, POLLIN, 0};
        while (!outEnded_ && ::poll(&fd, 1, 0) > 0) {
            char buffer[4096];
            ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) {
                outEnded_ = true;
                break;
            }
            outBuffer_.append(buffer, static_cast<std::size_t>(n));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ChildProcess::kill() {
    // A negative pid addresses the whole group, even when the program itself has already been
    // waited for.
    if (ownProcessGroup_ && pid_ > 0) ::kill(-pid_, SIGKILL);  // what it started there too
    if (!status_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

void ChildProcess::signalGroup(int signal) {
    if (ownProcessGroup_ && pid_ > 0) ::kill(-pid_, signal);
}

}  // namespace testsupport
