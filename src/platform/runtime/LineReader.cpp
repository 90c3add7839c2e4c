/*
 * Splits the bytes of a descriptor into lines on a background thread and posts each one to the
 * main run loop. The thread sleeps in poll() on both the input and a pipe; stop() sets the shared
 * flag, writes to that pipe and joins. The flag is tested again on the main loop, so lines already
 * posted are dropped too. The input descriptor stays the caller's: nothing here closes it.
 */
#include "platform/runtime/LineReader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/runtime/RunLoop.hpp"

namespace platform::runtime {

// Shared with the posted work, so a line handed over after the reader went does nothing.
struct LineReader::Handlers {
    LineHandler onLine;
    EndHandler onEnd;
    std::atomic<bool> stopped{false};
};

LineReader::LineReader(int fd, LineHandler onLine, EndHandler onEnd, std::size_t maxLineLength)
    : fd_(fd), maxLineLength_(maxLineLength), handlers_(std::make_shared<Handlers>()) {
    handlers_->onLine = std::move(onLine);
    handlers_->onEnd = std::move(onEnd);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) == 0) {
        wakeRead_ = pipeFds[0];
        wakeWrite_ = pipeFds[1];
    }
    // Started last, since run() reads the handlers and the pipe descriptors at once.
    thread_ = std::thread([this] { run(); });
}

LineReader::~LineReader() {
    stop();
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void LineReader::stop() {
    handlers_->stopped = true;
    if (wakeWrite_ >= 0) {
        char byte = 1;
        [[maybe_unused]] auto n = ::write(wakeWrite_, &byte, 1);
    }
    // A thread cannot join itself, hence the id check.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void LineReader::run() {
    auto handlers = handlers_;
    auto hand = [handlers](std::string line) {
        RunLoop::main().post([handlers, line = std::move(line)]() mutable {
            if (!handlers->stopped && handlers->onLine) handlers->onLine(std::move(line));
        });
    };
    std::string line;
    char buffer[4096];
    while (!handlers->stopped) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        int ready = ::poll(fds, wakeRead_ >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Returns instead of breaking, so a stop posts neither the unfinished line nor the end.
        if (handlers->stopped || (wakeRead_ >= 0 && (fds[1].revents & POLLIN))) return;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            char c = buffer[i];
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                hand(std::move(line));
                line.clear();
            } else if (line.size() < maxLineLength_) {
                // With a limit of 3, "abcde\n" arrives as "abc".
                line.push_back(c);
            }
        }
    }
    // Input that ends without a newline still yields its last line, posted before the end so that
    // FIFO order keeps the end last.
    if (!line.empty()) hand(std::move(line));
    RunLoop::main().post([handlers] {
        if (!handlers->stopped && handlers->onEnd) handlers->onEnd();
    });
}

}  // namespace platform::runtime
