#include "programs/ServiceOptions.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/foundation/DataFolder.hpp"

namespace programs {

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
        const std::string value = argv[++i];
        if (name == "--port") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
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
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        error = "the secret file " + file.string() + " may be read by others (make it 0600)";
        return false;
    }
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
    secret = std::move(*text);
    return true;
}

sigset_t blockEndSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM}) {
        ::signal(signal, SIG_DFL);
        sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

}  // namespace programs
