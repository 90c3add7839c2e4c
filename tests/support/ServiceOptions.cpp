/*
 * Turns a service's command line into options, passing names it doesn't know to the caller's
 * handler, and blocks the end signals so that one thread can collect them with sigwait().
 */
#include "support/ServiceOptions.hpp"

#include <pthread.h>

#include <cstdlib>

namespace testsupport {

std::optional<ServiceOptions> parseServiceOptions(int argc, char** argv, int defaultPort, const ExtraOption& extra) {
    ServiceOptions options;
    options.port = defaultPort;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (name == "--port") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            // Trailing characters, as in "80x", are refused; an empty value needs its own test
            // because strtol() stops at its terminator.
            if (value.empty() || *end || n < 0 || n > 65535) return std::nullopt;
            options.port = static_cast<int>(n);
        } else if (name == "--host") {
            options.host = value;
        } else if (name == "--data") {
            options.data = value;
        } else if (!extra || !extra(name, value)) {
            return std::nullopt;
        }
    }
    return options;
}

sigset_t blockEndSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // New threads inherit this mask, so call it before starting any.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

}  // namespace testsupport
