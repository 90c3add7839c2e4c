#pragma once
// The executable's terminal: reads the command line, prepares the data folder, the deployment
// settings and the simulated device, then, while the application runs, prints the key window
// when it changed (ScreenPrinter: how and when) and carries out the commands read from
// standard input, one a line (at most 1 MiB: a longer line is refused whole, with a message
// naming the limit), each after the work of the previous one has run. "quit", the end of
// input and an end signal end the application cleanly and alike (resign active, terminate,
// the last writes delivered, files written).
//
// Output: the screen as text for people, or with --json one JSON object a line: the screen
// ({"screen": ...}), the outcome of every command ({"command", "ok", "message"}; a "wait"'s
// when it is over), or what the application reports by itself in the same form: "notification"
// (a banner) and "open" (a link opened in the browser). Console log lines go to standard error
// with --log and nowhere otherwise.
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/CommandLineOptions.hpp"
#include "app/shell/ScreenPrinter.hpp"
#include "platform/foundation/DataFolderLock.hpp"

namespace platform::runtime {
class LineReader;
}
namespace platform::ui {
class CommandInterpreter;
}

namespace norvanta {

class TerminalSession {
public:
    // Output goes to `out` (standard output), messages about the command line to `err`.
    explicit TerminalSession(std::FILE* out = stdout, std::FILE* err = stderr);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Reads the command line and prepares the process. An exit status when the process should
    // end at once: 0 after --help, 2 for a bad option, 1 for a data folder that cannot be used
    // (another norvanta holds it, among others). The folder stays this process's until the
    // session goes; what interrupted writes left in it is removed.
    std::optional<int> setUp(const std::vector<std::string>& arguments);
    // Starts printing screens, and reading commands from `inputFd` once the first screen is
    // printed; before the main loop runs. Until that screen the serial queues' threads are held
    // and the URL sessions' network library is not set up (docs/ARCHITECTURE.md, start-up).
    void start(int inputFd = 0);
    // After the main loop: stops reading, lets the work of the realtime writes already made
    // run to its end (up to three seconds: answers, and the writes they start) and writes what
    // is still unwritten. The exit status: `status`, or 3 when writes were lost (not delivered
    // to the realtime service in that time, or the database file not written).
    int finish(int status);

    // One command line, as if read from the input (tests).
    void enqueue(std::string line);

private:
    struct Line {
        std::string text;
        bool endOfInput = false;
    };
    void addSessionCommands();
    void beforeWaiting();
    void startAfterFirstScreen();
    void executeNext();
    void execute(const std::string& line);
    void quit();
    std::optional<std::string> renderKeyWindow() const;
    void report(const std::string& command, bool ok, const std::string& message);
    void writeLine(const std::string& text);

    std::FILE* out_;
    std::FILE* err_;
    CommandLineOptions options_;
    std::optional<platform::foundation::DataFolderLock> folderLock_;
    std::unique_ptr<ScreenPrinter> printer_;
    std::unique_ptr<platform::ui::CommandInterpreter> interpreter_;
    std::unique_ptr<platform::runtime::LineReader> reader_;
    std::deque<Line> lines_;
    bool waiting_ = false;   // a "wait" is running
    std::string currentCommand_;  // as shown: the one being carried out
    bool outcomeDeferred_ = false;  // its handler reports its outcome later
    std::string waitingCommand_;  // the running "wait", as shown
    std::optional<std::string> waitOutcome_;  // the "wait" is over: its outcome, still to print
    bool executing_ = false; // the next line is posted
    bool ended_ = false;     // quit or the end of input was carried out
    bool firstScreenPrinted_ = false;  // and what comes after it started
    int inputFd_ = 0;
    // Set on main when the end is under way; read by the signal thread.
    std::shared_ptr<std::atomic<bool>> quitTaken_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace norvanta
