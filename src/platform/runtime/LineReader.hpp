#pragma once
// Reads text lines from a file descriptor (standard input) on a thread of its own and hands
// each line to the main run loop, in order; the end of input comes last, once. Stopping (or
// destroying the reader) wakes the thread even while it waits for input, so the process can
// end while the terminal is still open. Lines longer than the limit are cut there, the rest
// of the line dropped, so a runaway input cannot exhaust memory.
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform::runtime {

class LineReader {
public:
    using LineHandler = std::function<void(std::string line)>;
    using EndHandler = std::function<void()>;

    // Starts reading at once. Both handlers run on the main queue.
    LineReader(int fd, LineHandler onLine, EndHandler onEnd, std::size_t maxLineLength = 1 << 20);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Stops reading; lines not yet handed over are dropped. Safe to call twice.
    void stop();

private:
    void run();
    int fd_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::size_t maxLineLength_;
    struct Handlers;
    std::shared_ptr<Handlers> handlers_;
    std::thread thread_;
};

}  // namespace platform::runtime
