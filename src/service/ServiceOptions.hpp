#pragma once
// What the loopback services started by hand (norvanta-devbackend, norvanta-realtime) share:
// their common options and the end signals they wait for.
#include <signal.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace service {

struct ServiceOptions {
    int port = 0;
    std::string host = "127.0.0.1";
    std::optional<std::filesystem::path> data;  // keep the service's state there; memory if absent
};

// Reads "--port N" (0 to 65535), "--host ADDRESS" and "--data FOLDER"; every option takes a
// value. Another option goes to `extra` (name, value), which answers whether it took it.
// Nothing when an option is unknown, refused or has no value, and why in `error` (if given).
using ExtraOption = std::function<bool(const std::string& name, const std::string& value)>;
std::optional<ServiceOptions> parseServiceOptions(int argc, char** argv, int defaultPort,
                                                  const ExtraOption& extra = nullptr, std::string* error = nullptr);

// Reads a service's secret from `file`, which only its owner may read or write (mode 0600, as
// run.sh makes it); the secret is its text without the line end, and holds more than white
// space. False (and why) otherwise.
bool readSecretFile(const std::filesystem::path& file, std::string& secret, std::string& error);

// Blocks SIGINT and SIGTERM in the calling thread and in every thread it starts afterwards, so
// that only a sigwait() on the returned set sees them.
sigset_t blockEndSignals();

}  // namespace service
