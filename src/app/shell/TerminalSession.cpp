#include "app/shell/TerminalSession.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/backend/APIManager.hpp"
#include "app/profile/PictureCache.hpp"
#include "app/shell/DeviceCommands.hpp"
#include "app/shell/ScreenPrinter.hpp"
#include "platform/database/Database.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/DataFolderLock.hpp"
#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/runtime/LineReader.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "platform/services/location/LocationDevice.hpp"
#include "platform/services/location/LocationManager.hpp"
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"
#include "platform/services/push/PushTestHooks.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/CommandInterpreter.hpp"
#include "platform/ui/TextScreen.hpp"
#include "platform/ui/Window.hpp"

namespace norvanta {

namespace {

using platform::ui::Application;
using Result = platform::ui::CommandInterpreter::Result;
using Arguments = platform::ui::CommandInterpreter::Arguments;
namespace services = platform::services;

// The longest command line taken, in bytes. A longer one is refused whole: a command carried
// out on a cut line would send a text its user never typed.
constexpr std::size_t kLineLimit = std::size_t{1} << 20;
// How much of a refused line its outcome repeats.
constexpr std::size_t kShownPrefix = 60;

// The start of a long line, cut on a character boundary, marked as cut.
std::string shortened(const std::string& line) {
    if (line.size() <= kShownPrefix) return line;
    std::size_t end = kShownPrefix;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    return line.substr(0, end) + "…";
}

// The longest "wait": an hour.
constexpr double kMaxWaitSeconds = 3600;
// How long the end waits for the last presence reports.
constexpr double kOfflineReportSeconds = 3;
// How long the end gives the realtime writes already made, and the work their answers start,
// to reach the service. A write still on its way then is lost, and the exit status says so.
constexpr double kLastWritesSeconds = 3;
constexpr int kWritesLostStatus = 3;
// How long a signal waits for the main thread to take it before the process ends at once.
constexpr long kSignalGraceNanoseconds = 500'000'000;

// Empty when the folder can be written; otherwise why not.
std::string unwritableReason(const std::filesystem::path& folder) {
    auto probe = folder / (".norvanta-write-check." + std::to_string(::getpid()));
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

std::string firstWord(const std::string& line) {
    auto begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    auto end = line.find_first_of(" \t", begin);
    return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Ctrl-C, a hang-up or a termination request ends the application as "quit" does. The signals
// are blocked before any thread starts (every later thread inherits the mask) and taken by one
// thread of their own, which hands them to the main queue; one that comes before that thread
// starts waits for it. A person pressing Ctrl-C expects the process to go: when the main
// thread has not taken the request within half a second (a command is still running), or a
// second signal comes, the process ends at once, the database file written first (the
// defaults and the keychain are written as they change).
sigset_t endSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

void blockEndSignals() {
    sigset_t signals = endSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A closed output is seen as a failed write, not as a signal that ends the process.
    ::signal(SIGPIPE, SIG_IGN);
}

void watchEndSignals(std::function<void()> onSignal, std::shared_ptr<std::atomic<bool>> taken) {
    sigset_t signals = endSignals();
    std::thread([signals, onSignal = std::move(onSignal), taken = std::move(taken)] {
        auto endNow = [](int signal) {
            (void)platform::database::Database::flush();
            std::_Exit(128 + signal);
        };
        int first = 0;
        if (sigwait(&signals, &first) != 0) return;
        platform::runtime::RunLoop::main().post(onSignal);
        timespec grace{0, kSignalGraceNanoseconds};
        int second = sigtimedwait(&signals, nullptr, &grace);
        if (second > 0 || !taken->load()) endNow(second > 0 ? second : first);
        // The application is ending as "quit" ends it; a second signal cuts that short.
        while (true) {
            int again = 0;
            if (sigwait(&signals, &again) == 0) endNow(again);
        }
    }).detach();
}

// The application's work goes on a moment after it terminated (only the main loop stopped):
// the answers to writes already made run their completions, and what those start (a sent
// message's recent-chat entries, which read before they write) is delivered too, until the
// realtime client waits for no answer and the main queue is empty, or the time is up.
void runLastWork(double seconds) {
    auto& loop = platform::runtime::RunLoop::main();
    if (platform::database::Database::requestsPending()) platform::foundation::URLSession::setUpLibrary();
    loop.runUntil([&loop] { return loop.pendingCount() == 0 && !platform::database::Database::requestsPending(); },
                  seconds);
}

}  // namespace

TerminalSession::TerminalSession(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

TerminalSession::~TerminalSession() {
    if (reader_) reader_->stop();
    platform::runtime::RunLoop::main().setBeforeWaitingHandler(nullptr);
    services::UserNotificationCenter::current().setBannerPresenter(nullptr);
}

std::optional<int> TerminalSession::setUp(const std::vector<std::string>& arguments) {
    auto parsed = CommandLineOptions::parse(arguments);
    if (!parsed.options) {
        std::fprintf(err_, "norvanta: %s\n", parsed.error.c_str());
        return 2;
    }
    options_ = *parsed.options;
    if (options_.help) {
        std::fputs(CommandLineOptions::usage().c_str(), out_);
        return 0;
    }

    // The settings files and the environment are checked as the command line was: a setting
    // that cannot be used stops the start before anything runs with it.
    auto& settings = platform::foundation::DeploymentSettings::current();
    if (auto problems = settings.problems(); !problems.empty()) {
        for (const auto& problem : problems) std::fprintf(err_, "norvanta: %s\n", problem.c_str());
        return 2;
    }

    // The data folder, before anything reads or writes a store.
    auto folder = options_.dataFolder.value_or(platform::foundation::DataFolder::path());
    if (!platform::foundation::DataFolder::set(folder)) {
        std::fprintf(err_, "norvanta: the data folder %s cannot be created (%s)\n", folder.c_str(), std::strerror(errno));
        return 1;
    }
    // Held until the process ends: a second norvanta on the folder would overwrite this one's files.
    platform::foundation::DataFolderLock::Refusal refusal;
    folderLock_ = platform::foundation::DataFolderLock::acquire(folder, &refusal);
    // A folder that took a new lock file can be written; any other is tried with a file of its
    // own, and one that cannot be written says so rather than why it cannot be locked.
    if (!folderLock_ || !folderLock_->madeItsFile()) {
        if (auto reason = unwritableReason(folder); !reason.empty()) {
            std::fprintf(err_, "norvanta: the data folder %s is not writable (%s)\n", folder.c_str(), reason.c_str());
            return 1;
        }
    }
    if (!folderLock_) {
        std::string holder = refusal.holder ? " (process " + std::to_string(*refusal.holder) + ")" : "";
        std::fprintf(err_, "norvanta: the data folder %s cannot be used: %s%s\n", folder.c_str(),
                     refusal.reason.c_str(), holder.c_str());
        return 1;
    }
    platform::foundation::removeInterruptedWrites(folder);

    for (const auto& [key, value] : options_.settings) settings.set(key, value);
    platform::runtime::setConsoleEcho(options_.showLog);

    // The device as it is when the application starts.
    if (options_.locationServices) services::LocationServices::setLocationServicesEnabled(*options_.locationServices);
    if (options_.locationPermission)
        services::LocationDevice::setPermissionAnswer(*options_.locationPermission
                                                          ? services::LocationAuthorizationStatus::authorizedWhenInUse
                                                          : services::LocationAuthorizationStatus::denied);
    if (options_.location) services::LocationDevice::moveTo({options_.location->first, options_.location->second});
    if (options_.pushPermission) services::PushTestHooks::setPermissionAnswer(*options_.pushPermission);
    return std::nullopt;
}

void TerminalSession::addSessionCommands() {
    interpreter_->addCommand("show", "show", [this](const Arguments&) {
        if (!printer_->printWhole()) return Result{false, "there is no window"};
        return Result{true, ""};
    });
    interpreter_->addCommand("wait", "wait SECONDS", [this](const Arguments& a) {
        char* end = nullptr;
        double seconds = a.words.size() == 1 ? std::strtod(a.words[0].c_str(), &end) : -1;
        if (a.words.size() != 1 || *end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > kMaxWaitSeconds)
            return Result{false, "usage: wait SECONDS (0 to 3600)"};
        // Its outcome comes when it is over, after the screens of the work it let run, so that
        // a script can tell.
        waiting_ = true;
        waitingCommand_ = currentCommand_;
        outcomeDeferred_ = true;
        platform::runtime::RunLoop::main().postAfter(seconds, [this, waited = a.words[0]] {
            waiting_ = false;
            waitOutcome_ = "waited " + waited + (waited == "1" ? " second" : " seconds");
        });
        return Result{true, ""};
    });
    interpreter_->addCommand("quit", "quit", [this](const Arguments&) {
        quit();
        return Result{true, ""};
    });
    interpreter_->addCommand("help", "help", [this](const Arguments&) {
        std::string text = "commands (one a line; lines starting with # are skipped):";
        std::string usage = interpreter_->usage();
        for (std::size_t at = 0; at < usage.size();) {
            auto end = usage.find('\n', at);
            if (end == std::string::npos) end = usage.size();
            text += "\n  " + usage.substr(at, end - at);
            at = end + 1;
        }
        return Result{true, text};
    });
}

void TerminalSession::start(int inputFd) {
    printer_ = std::make_unique<ScreenPrinter>(
        options_.json, [this] { return renderKeyWindow(); }, [this](const std::string& screen) { writeLine(screen); });
    interpreter_ = std::make_unique<platform::ui::CommandInterpreter>();
    addExecutableCommands(*interpreter_);
    addSessionCommands();

    blockEndSignals();
    platform::runtime::SerialQueue::holdNewThreads();
    // Threads take much of a start-up here, and setting up the network library more: the
    // reader, the signal watcher and the library come after the first screen is printed
    // (commands wait for the launch anyway), and the requests the launch made go out then.
    platform::foundation::URLSession::deferLibrarySetUp();
    inputFd_ = inputFd;
    Application::shared().setLinkOpener(
        [this](const std::string& link) { report("open", true, "opened in the browser: " + link); });
    services::UserNotificationCenter::current().setBannerPresenter([this](const services::UserNotification& n) {
        report("notification", true, "notification: " + n.title + ": " + n.body);
    });
    platform::runtime::RunLoop::main().setBeforeWaitingHandler([this] { beforeWaiting(); });
}

void TerminalSession::startAfterFirstScreen() {
    // One byte over the limit: a line the reader had to cut is told from one that fits.
    reader_ = std::make_unique<platform::runtime::LineReader>(
        inputFd_, [this](std::string line) { enqueue(std::move(line)); },
        [this] { lines_.push_back(Line{{}, true}); }, kLineLimit + 1);
    watchEndSignals([this] { quit(); }, quitTaken_);
    platform::runtime::SerialQueue::startHeldThreads();
    platform::foundation::URLSession::setUpLibrary();
}

int TerminalSession::finish(int status) {
    if (reader_) reader_->stop();
    platform::runtime::RunLoop::main().setBeforeWaitingHandler(nullptr);
    services::UserNotificationCenter::current().setBannerPresenter(nullptr);
    // Every way of ending (quit, the end of input, a signal) comes here with the main loop
    // stopped, and ends the same way.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLastWritesSeconds);
    runLastWork(kLastWritesSeconds);
    // A reply of the back end still on its way is handled off the main thread and reaches for
    // the database: it runs before the process takes the database down.
    APIManager::waitForRequests(std::max(std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count(), 0.0));
    if (printer_) {  // the screen the application ended on
        printer_->burstEnded();
        printer_->flush();
    }
    // The "Offline" reports of the termination go out fire-and-forget; give them a moment to
    // reach the back end before the process ends.
    APIManager::waitForBackgroundRequests(kOfflineReportSeconds);
    // Pictures still being cached, defaults stored in the background, and what the database
    // still holds in memory, go to their files now.
    waitForPictureCacheWrites();
    platform::foundation::UserDefaults::standard().synchronize();
    const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
    if (std::string problem; !platform::database::Database::flush(std::max(left, 0.0), &problem)) {
        std::fprintf(err_, "norvanta: %s\n", problem.c_str());
        // A script sees that what its user wrote was lost.
        if (status == 0) status = kWritesLostStatus;
    }
    std::fflush(out_);
    return status;
}

void TerminalSession::enqueue(std::string line) { lines_.push_back(Line{std::move(line), false}); }

void TerminalSession::beforeWaiting() {
    // Commands wait for the launch; each one runs after the work of the one before.
    if (Application::shared().applicationState() == Application::State::notRunning) return;
    if (!firstScreenPrinted_) {
        (void)printer_->printWhole();
        firstScreenPrinted_ = true;
        startAfterFirstScreen();
    } else {
        printer_->burstEnded();
    }
    if (waitOutcome_) {
        printer_->flush();  // what the wait let happen, then that it is over
        report(waitingCommand_, true, *waitOutcome_);
        waitOutcome_.reset();
    }
    if (ended_ || waiting_ || executing_ || lines_.empty()) return;
    executing_ = true;
    platform::runtime::RunLoop::main().post([this] { executeNext(); });
}

void TerminalSession::executeNext() {
    executing_ = false;
    if (lines_.empty() || ended_) return;
    Line line = std::move(lines_.front());
    lines_.pop_front();
    // The reader sees the screen the command acts on before what it says.
    printer_->flush();
    if (line.endOfInput) {
        quit();
        return;
    }
    execute(line.text);
}

void TerminalSession::execute(const std::string& line) {
    auto name = firstWord(line);
    if (name.empty() || name[0] == '#') return;  // blank lines and comments
    // Asked first: the field a password was typed into may be gone afterwards.
    auto shown = interpreter_->redacted(line);
    if (line.size() > kLineLimit) {
        report(shortened(shown), false,
               "the line is longer than " + std::to_string(kLineLimit) +
                   " bytes (1 MiB), the most a command takes: none of it was carried out");
        return;
    }
    currentCommand_ = shown;
    auto result = interpreter_->execute(line);
    bool deferred = std::exchange(outcomeDeferred_, false);
    // With --json every command has its outcome line, so that a script knows it ran; people
    // read the screen and hear only what a command says.
    if (deferred) return;
    if (options_.json || !result.ok || !result.message.empty()) report(shown, result.ok, result.message);
}

void TerminalSession::quit() {
    quitTaken_->store(true);
    if (ended_) return;
    ended_ = true;
    auto& app = Application::shared();
    if (app.applicationState() == Application::State::notRunning) {
        platform::runtime::RunLoop::main().stop();
        return;
    }
    app.resignActive();
    app.terminate();
}

std::optional<std::string> TerminalSession::renderKeyWindow() const {
    auto window = platform::ui::Window::keyWindow();
    if (!window) return std::nullopt;
    return platform::ui::TextScreen::render(
        *window, options_.json ? platform::ui::TextScreen::Format::json : platform::ui::TextScreen::Format::text);
}

void TerminalSession::report(const std::string& command, bool ok, const std::string& message) {
    if (options_.json) {
        writeLine(nlohmann::json{{"command", command}, {"ok", ok}, {"message", message}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else {
        writeLine((ok ? "> " : "! ") + message);
    }
}

void TerminalSession::writeLine(const std::string& text) {
    std::fputs(text.c_str(), out_);
    if (text.empty() || text.back() != '\n') std::fputc('\n', out_);
    if (!options_.json) std::fputc('\n', out_);
    // Nobody reads the screen any more (a closed pipe): end as "quit" does.
    if (std::fflush(out_) != 0 || std::ferror(out_)) quit();
}

}  // namespace norvanta
