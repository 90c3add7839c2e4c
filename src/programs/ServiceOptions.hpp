#pragma once
// What the loopback services started by hand (norvanta-devbackend, norvanta-realtime) share:
// their common options and the end signals they wait for. It lies below both programs, so that
// neither links anything of the other.
#include <signal.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace programs {

struct ServiceOptions {
    int port = 0;
    std::string host = "127.0.0.1";
    std::optional<std::filesystem::path> data;  // keep the service's state there; memory if absent
};

// An option a program takes besides the common ones: its name ("--secret-file") and what takes
// its value, answering whether the value is good.
struct ExtraOption {
    std::string name;
    std::function<bool(const std::string& value)> take;
};

// Reads "--port N" (0 to 65535), "--host ADDRESS", "--data FOLDER" and the `extra` options;
// every option takes a value. Nothing when an option is unknown, has no value or its value is
// refused, and why in `error` (if given; an extra option that refuses its value may keep its
// own, better words for it).
std::optional<ServiceOptions> parseServiceOptions(int argc, char** argv, int defaultPort,
                                                  const std::vector<ExtraOption>& extra = {},
                                                  std::string* error = nullptr);

// Reads a service's secret from `file`, which only its owner may read or write (mode 0600, as
// run.sh makes it); the secret is its text without the line end, and holds more than white
// space. False (and why) otherwise.
bool readSecretFile(const std::filesystem::path& file, std::string& secret, std::string& error);

// What a service that cannot listen says: "cannot listen on HOST:PORT: WHY" (without ": WHY"
// when `why` is empty).
std::string cannotListen(const std::string& host, int port, const std::string& why);

// Why a server cannot listen on `host`:`port`, as the system says it ("Address already in
// use"), for a server library that tells only that it could not: it tries the bind such a
// server makes (each address of the host, reusing an address in TIME_WAIT, then listening).
// "" when it can listen there now.
std::string whyCannotListen(const std::string& host, int port);

// Gives SIGINT and SIGTERM their default action (a starter may have left them ignored, which
// would let a signal that comes before they are blocked go unseen), then blocks them in the
// calling thread and in every thread it starts afterwards, so that only a sigwait() on the
// returned set sees them.
sigset_t blockEndSignals();

}  // namespace programs
