// norvanta-devbackend: the development back end on loopback, for trying the application by
// hand. Options: --port N (default 8080; 0 picks a free one), --host ADDRESS (default
// 127.0.0.1), --data FOLDER (keep accounts and pictures there; default: memory only),
// --sample-owners LAT,LON (four dog owners with profiles around that position, password
// "walkies": anna@, bernd@, clara@ and dirk@example.org, Dirk about 30 km away).
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "devbackend/DevBackend.hpp"
#include "devbackend/FakeBackend.hpp"
#include "service/ServiceOptions.hpp"

namespace {
int usage() {
    std::cerr << "usage: norvanta-devbackend [--port N] [--host 127.0.0.1] [--data FOLDER] [--sample-owners LAT,LON]\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::optional<std::pair<double, double>> samplesAt;
    auto sampleOwners = [&](const std::string& name, const std::string& value) {
        if (name != "--sample-owners") return false;
        double latitude = 0, longitude = 0;
        char rest = 0;
        if (std::sscanf(value.c_str(), "%lf,%lf%c", &latitude, &longitude, &rest) != 2 || latitude < -90 ||
            latitude > 90 || longitude < -180 || longitude > 180)
            return false;
        samplesAt = std::make_pair(latitude, longitude);
        return true;
    };
    auto options = service::parseServiceOptions(argc, argv, 8080, sampleOwners);
    if (!options) return usage();

    // Wait for the end signals on this thread; the server's threads never see them.
    const sigset_t signals = service::blockEndSignals();

    devbackend::DevBackend backend(options->data);
    if (samplesAt) backend.addSampleOwners(samplesAt->first, samplesAt->second);
    devbackend::FakeBackend server;
    backend.attach(server);
    if (!server.start(options->host, options->port)) {
        std::cerr << "norvanta-devbackend: cannot listen on " << options->host << ":" << options->port << "\n";
        return 1;
    }
    std::cout << "Norvanta development back end on " << server.hostLink() << " (base link "
              << server.baseLink() << ")" << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
