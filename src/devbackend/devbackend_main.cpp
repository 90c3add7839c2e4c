// norvanta-devbackend: the development back end on loopback, for trying the application by
// hand. Options: --port N (default 8080; 0 picks a free one), --host ADDRESS (default
// 127.0.0.1), --data FOLDER (keep accounts and pictures there, one back end per folder;
// default: memory only), --sample-owners LAT,LON (four dog owners with profiles around that
// position, password "walkies": anna@, bernd@, clara@ and dirk@example.org, Dirk about 30 km
// away), --help.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "platform/foundation/DataFolderLock.hpp"
#include "devbackend/DevBackend.hpp"
#include "devbackend/FakeBackend.hpp"
#include "programs/ServiceOptions.hpp"

namespace {

constexpr const char* kUsage =
    "usage: norvanta-devbackend [--port N] [--host ADDRESS] [--data FOLDER] [--sample-owners LAT,LON]\n";
constexpr const char* kHelp =
    "The development back end for trying Norvanta by hand: it answers the application's REST\n"
    "requests on loopback and prints the link that norvanta --backend takes.\n"
    "  --port N                 the port to listen on, 0 to 65535 (default 8080; 0 picks a free\n"
    "                           one, which it prints)\n"
    "  --host ADDRESS           the address to listen on (default 127.0.0.1)\n"
    "  --data FOLDER            keep accounts and pictures in FOLDER (default: in memory only);\n"
    "                           one back end per folder\n"
    "  --sample-owners LAT,LON  add four dog owners with completed profiles around that position\n"
    "                           (anna@, bernd@, clara@ and dirk@example.org, password \"walkies\")\n"
    "  --help                   print this and end\n"
    "It ends on SIGINT or SIGTERM.\n";

std::optional<std::pair<double, double>> position(const std::string& value) {
    double latitude = 0, longitude = 0;
    char rest = 0;
    if (std::sscanf(value.c_str(), "%lf,%lf%c", &latitude, &longitude, &rest) != 2 || !(latitude >= -90) ||
        !(latitude <= 90) || !(longitude >= -180) || !(longitude <= 180))
        return std::nullopt;
    return std::make_pair(latitude, longitude);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << kUsage << kHelp;
            return 0;
        }
    std::optional<std::pair<double, double>> samplesAt;
    std::string optionError, parseError;
    auto sampleOwners = [&](const std::string& value) {
        samplesAt = position(value);
        if (!samplesAt)
            optionError = "--sample-owners takes LAT,LON (latitude -90 to 90, longitude -180 to 180), not \"" + value + "\"";
        return samplesAt.has_value();
    };
    auto options = programs::parseServiceOptions(argc, argv, 8080, {{"--sample-owners", sampleOwners}}, &parseError);
    if (!options) {
        std::cerr << "norvanta-devbackend: " << (optionError.empty() ? parseError : optionError) << "\n"
                  << kUsage << "(--help says what each option does)\n";
        return 2;
    }

    // Held until the process ends: two back ends on one folder would each write it from their
    // own accounts, the last one erasing what the other stored.
    std::optional<platform::foundation::DataFolderLock> folderLock;
    if (options->data) {
        std::error_code error;
        std::filesystem::create_directories(*options->data, error);
        platform::foundation::DataFolderLock::Refusal refusal;
        folderLock = platform::foundation::DataFolderLock::acquire(*options->data, &refusal, "norvanta-devbackend");
        if (!folderLock) {
            std::string holder = refusal.holder ? " (process " + std::to_string(*refusal.holder) + ")" : "";
            std::cerr << "norvanta-devbackend: the data folder " << options->data->string()
                      << " cannot be used: " << refusal.reason << holder << "\n";
            return 1;
        }
    }

    // Wait for the end signals on this thread; the server's threads never see them.
    const sigset_t signals = programs::blockEndSignals();

    devbackend::DevBackend backend(options->data);
    if (samplesAt) backend.addSampleOwners(samplesAt->first, samplesAt->second);
    devbackend::FakeBackend server;
    backend.attach(server);
    if (!server.start(options->host, options->port)) {
        // The server library tells only that it could not; the system's reason is found apart.
        std::cerr << "norvanta-devbackend: "
                  << programs::cannotListen(options->host, options->port,
                                            programs::whyCannotListen(options->host, options->port))
                  << "\n";
        return 1;
    }
    // The link norvanta takes as --backend (and --website): the paths of the endpoints follow it.
    std::cout << "Norvanta development back end on " << server.hostLink() << " (norvanta --backend "
              << server.hostLink() << ")" << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
