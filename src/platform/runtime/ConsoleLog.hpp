#pragma once
// The console log: lines of a label followed by a value, no levels, no file. Values that may
// hold secrets go through maskSecrets (SecretMask.hpp) before they are written.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::runtime {

// Writes label + value as one line (standard error by default).
void consoleLog(std::string_view label, std::string_view value = {});
// Whether a line would go anywhere (echo on, or a capture alive): callers whose value is
// costly to build (a masked reply of thousands of rows) skip building it when it would not.
bool consoleLogEnabled();

// Redirects every line to a sink while alive (tests); the previous sink comes back after.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines() const;
    std::string text() const;  // all lines joined by '\n'
    bool contains(std::string_view needle) const;

    struct Sink {
        mutable std::mutex mutex;
        std::vector<std::string> lines;
    };

private:
    std::shared_ptr<Sink> sink_;
};

// Whether lines reach standard error when nothing captures them (the executable keeps its
// terminal for the text screen unless asked to show the log).
void setConsoleEcho(bool on);

}  // namespace platform::runtime
