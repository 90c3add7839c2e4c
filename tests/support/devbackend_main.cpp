// norvanta-devbackend: the development back end on loopback, for trying the application by
// hand. Options: --port N (default 8080; 0 picks a free one), --host ADDRESS (default
// 127.0.0.1), --data FOLDER (keep accounts and pictures there; default: memory only),
// --sample-owners LAT,LON (four dog owners with profiles around that position, password
// "walkies": anna@, bernd@, clara@ and dirk@example.org, Dirk about 30 km away).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/DevBackend.hpp"
#include "support/FakeBackend.hpp"

namespace {
int usage() {
    std::cerr << "usage: norvanta-devbackend [--port N] [--host 127.0.0.1] [--data FOLDER] [--sample-owners LAT,LON]\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    int port = 8080;
    std::string host = "127.0.0.1";
    std::optional<std::filesystem::path> data;
    std::optional<std::pair<double, double>> samplesAt;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (option == "--port") {
            char* end = nullptr;
            long n = std::strtol(value.c_str(), &end, 10);
            if (*end || n < 0 || n > 65535) return usage();
            port = static_cast<int>(n);
        } else if (option == "--host") {
            host = value;
        } else if (option == "--data") {
            data = value;
        } else if (option == "--sample-owners") {
            double latitude = 0, longitude = 0;
            char rest = 0;
            if (std::sscanf(value.c_str(), "%lf,%lf%c", &latitude, &longitude, &rest) != 2 || latitude < -90 ||
                latitude > 90 || longitude < -180 || longitude > 180)
                return usage();
            samplesAt = std::make_pair(latitude, longitude);
        } else {
            return usage();
        }
    }

    // Wait for the end signals on this thread; the server's threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    testsupport::DevBackend backend(data);
    if (samplesAt) backend.addSampleOwners(samplesAt->first, samplesAt->second);
    testsupport::FakeBackend server;
    backend.attach(server);
    if (!server.start(host, port)) {
        std::cerr << "norvanta-devbackend: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    std::cout << "Norvanta development back end on " << server.hostLink() << " (base link "
              << server.baseLink() << ")" << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
