// norvanta-realtime: the realtime-database service and the push relay on loopback, shared by
// every norvanta process that names it in "databaseLink" and "pushRelayLink", for trying two
// users side by side. Options:
// --port N (default 8081; 0 picks a free one), --host ADDRESS (a name or address of this
// machine only, default 127.0.0.1), --data FOLDER (keep the tree in
// FOLDER/realtime-database.json; default: memory), --secret-file FILE (required: the secret
// every request must carry as "auth", in a file only its owner may read, as run.sh makes it),
// --read-timeout SECONDS (how long a client may take to send a request's head, and its body;
// default 10 and 30).
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "platform/database/DatabaseServer.hpp"
#include "platform/database/DatabaseService.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "support/PushRelay.hpp"
#include "support/ServiceOptions.hpp"

namespace {
int usage() {
    std::cerr << "usage: norvanta-realtime --secret-file FILE [--port N] [--host 127.0.0.1] [--data FOLDER]"
                 " [--read-timeout SECONDS]\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> secretFile;
    platform::database::DatabaseServiceOptions serviceOptions;
    auto options = testsupport::parseServiceOptions(argc, argv, 8081, [&](const std::string& name, const std::string& value) {
        if (name == "--secret-file") {
            secretFile = value;
            return true;
        }
        if (name == "--read-timeout") {
            char* end = nullptr;
            double seconds = std::strtod(value.c_str(), &end);
            if (value.empty() || *end || !(seconds > 0 && seconds <= 3600)) return false;
            serviceOptions.http.headerSeconds = serviceOptions.http.bodySeconds = seconds;
            return true;
        }
        return false;
    });
    if (!options || !secretFile) return usage();
    std::string error;
    if (!testsupport::readSecretFile(*secretFile, serviceOptions.secret, error)) {
        std::cerr << "norvanta-realtime: " << error << "\n";
        return 2;
    }
    const std::string& host = options->host;
    const int port = options->port;
    if (!platform::database::isLoopbackHost(host)) {
        std::cerr << "norvanta-realtime: listens on a loopback address only (" << host
                  << " is not only this machine's)\n";
        return 2;
    }

    // Wait for the end signals on a thread of its own; the others never see them.
    const sigset_t signals = testsupport::blockEndSignals();

    auto& loop = platform::runtime::RunLoop::main();
    loop.bindToCurrentThread();
    std::shared_ptr<platform::database::DatabaseServer> server;
    if (options->data) {
        std::error_code ec;
        std::filesystem::create_directories(*options->data, ec);
        server = platform::database::DatabaseServer::open(*options->data / "realtime-database.json", "realtime");
    } else {
        server = platform::database::DatabaseServer::create("realtime");
    }
    platform::database::DatabaseService service(server, std::move(serviceOptions));
    // The push relay shares the service's port: "pushRelayLink" is the same link.
    testsupport::PushRelay relay;
    relay.mount(service.http());
    if (!service.start(host, port)) {
        std::cerr << "norvanta-realtime: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    std::cout << "Norvanta realtime database on " << service.link() << std::endl;
    std::thread waiter([&loop, signals] {
        int received = 0;
        sigwait(&signals, &received);
        loop.post([&loop] { loop.stop(); });
    });
    // The main loop writes the tree to its file a moment after changes.
    loop.run();
    waiter.join();
    relay.close();
    service.stop();
    server->flush();
    return 0;
}
