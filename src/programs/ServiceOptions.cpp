/*
 * Handles the start of a command-line service: reading its options and secret file, wording a
 * failed listen, and preparing the signals that end it. The functions share no state. Failures
 * come back as text for the caller to show, and nothing here prints or exits.
 */
#include "programs/ServiceOptions.hpp"

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/DataFolder.hpp"

namespace programs {

// Walks the arguments in name and value pairs and stops at the first bad one. A common option
// given twice keeps its last value.
std::optional<ServiceOptions> parseServiceOptions(int argc, char** argv, int defaultPort,
                                                  const std::vector<ExtraOption>& extra, std::string* error) {
    auto refuse = [error](std::string why) -> std::optional<ServiceOptions> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    ServiceOptions options;
    options.port = defaultPort;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const ExtraOption* other = nullptr;
        for (const auto& option : extra)
            if (option.name == name) other = &option;
        // The name first: an option this program does not know is that, with a value or without.
        if (name != "--port" && name != "--host" && name != "--data" && !other)
            return refuse(name.rfind("-", 0) == 0 ? "unknown option " + name : "\"" + name + "\" is no option");
        if (i + 1 >= argc) return refuse(name + " needs a value");
        // Whatever follows the name is its value, even if it looks like an option: "--host --port"
        // sets the host to "--port".
        const std::string value = argv[++i];
        if (name == "--port") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            // "80x" leaves `end` at the x, and a number too big for long is clamped by strtol, so
            // the range check refuses it. Empty text needs its own test, as `end` then points at
            // the terminator.
            if (value.empty() || *end || n < 0 || n > 65535)
                return refuse("--port takes a number from 0 to 65535, not \"" + value + "\"");
            options.port = static_cast<int>(n);
        } else if (name == "--host") {
            options.host = value;
        } else if (name == "--data") {
            options.data = value;
        } else if (!other->take(value)) {
            return refuse(name + " does not take \"" + value + "\"");
        }
    }
    return options;
}

bool readSecretFile(const std::filesystem::path& file, std::string& secret, std::string& error) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "no secret file at " + file.string();
        return false;
    }
    // One group or other bit is enough to refuse: 0640 fails, 0600 and 0400 pass.
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        error = "the secret file " + file.string() + " may be read by others (make it 0600)";
        return false;
    }
    // Only line ends at the very end are dropped, so "abc \r\n" gives "abc " with its blank kept.
    auto text = platform::foundation::readWholeFile(file);
    while (text && !text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    if (!text || text->empty()) {
        error = "the secret file " + file.string() + " is empty";
        return false;
    }
    // A secret of blanks is one a guess finds, and most likely a file written by mistake.
    if (text->find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
        error = "the secret file " + file.string() + " holds only white space";
        return false;
    }
    // `secret` is written only here, so a failed call leaves it untouched.
    secret = std::move(*text);
    return true;
}

std::string cannotListen(const std::string& host, int port, const std::string& why) {
    return "cannot listen on " + host + ":" + std::to_string(port) + (why.empty() ? "" : ": " + why);
}

std::string whyCannotListen(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); status != 0)
        return ::gai_strerror(status);
    std::string why;
    // One address that can listen is enough; if none can, the last failure is the one reported.
    for (addrinfo* address = found; address; address = address->ai_next) {
        const int socket = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (socket < 0) {
            why = std::strerror(errno);
            continue;
        }
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Linux can let two sockets that both reuse an address bind it and refuse only the listen,
        // so both are tried.
        const bool listens = ::bind(socket, address->ai_addr, address->ai_addrlen) == 0 && ::listen(socket, 1) == 0;
        // Read before close(), which may change errno.
        if (!listens) why = std::strerror(errno);
        ::close(socket);
        if (listens) {
            // Drops the reason left by an earlier address that failed.
            why.clear();
            break;
        }
    }
    ::freeaddrinfo(found);
    return why;
}

sigset_t blockEndSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM}) {
        ::signal(signal, SIG_DFL);
        sigaddset(&signals, signal);
    }
    // Threads already running keep their own mask, so this must be called before any are started.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

}  // namespace programs
