// norvanta-realtime: the realtime-database service and the push relay on loopback, shared by
// every norvanta process that names it in "databaseLink" and "pushRelayLink", for trying two
// users side by side. Options:
// --port N (default 8081; 0 picks a free one), --host ADDRESS (a name or address of this
// machine only, default 127.0.0.1), --data FOLDER (keep the tree in
// FOLDER/realtime-database.json and its journal beside it; default: memory), --secret-file FILE
// (required: the secret every request must carry as "auth", in a file only its owner may read,
// as run.sh makes it), --read-timeout SECONDS (how long a client may take to send a request's
// head, and its body; default 10 and 30). A write answered 200 is in the journal: it survives
// the process being killed. A write the journal cannot take is refused (507). One process per
// data folder.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "platform/database/DatabaseServer.hpp"
#include "service/DatabaseService.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/DataFolderLock.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "service/PushRelay.hpp"
#include "service/ServiceOptions.hpp"

namespace {
int usage() {
    std::cerr << "usage: norvanta-realtime --secret-file FILE [--port N] [--host 127.0.0.1] [--data FOLDER]"
                 " [--read-timeout SECONDS]\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> secretFile;
    service::DatabaseServiceOptions serviceOptions;
    auto options = service::parseServiceOptions(argc, argv, 8081, [&](const std::string& name, const std::string& value) {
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
    if (!service::readSecretFile(*secretFile, serviceOptions.secret, error)) {
        std::cerr << "norvanta-realtime: " << error << "\n";
        return 2;
    }
    const std::string& host = options->host;
    const int port = options->port;
    if (!service::isLoopbackHost(host)) {
        std::cerr << "norvanta-realtime: listens on a loopback address only (" << host
                  << " is not only this machine's)\n";
        return 2;
    }

    // Wait for the end signals on a thread of its own; the others never see them.
    const sigset_t signals = service::blockEndSignals();

    // A file grown past the size limit is a full disk here: the write is refused, the process goes on.
    ::signal(SIGXFSZ, SIG_IGN);

    auto& loop = platform::runtime::RunLoop::main();
    loop.bindToCurrentThread();
    std::shared_ptr<platform::database::DatabaseServer> server;
    // Held until the process ends: a second service on the folder would overwrite this one's tree.
    std::optional<platform::foundation::DataFolderLock> folderLock;
    if (options->data) {
        const auto& folder = *options->data;
        if (!platform::foundation::DataFolder::set(folder)) {
            std::cerr << "norvanta-realtime: the data folder " << folder.string() << " cannot be created\n";
            return 1;
        }
        platform::foundation::DataFolderLock::Refusal refusal;
        folderLock = platform::foundation::DataFolderLock::acquire(folder, &refusal, "norvanta-realtime");
        if (!folderLock) {
            std::string holder = refusal.holder ? " (process " + std::to_string(*refusal.holder) + ")" : "";
            std::cerr << "norvanta-realtime: the data folder " << folder.string()
                      << " cannot be used: " << refusal.reason << holder << "\n";
            return 1;
        }
        platform::foundation::removeInterruptedWrites(folder);
        std::string problem;
        server = platform::database::DatabaseServer::open(folder / "realtime-database.json", "realtime",
                                                          platform::database::DatabaseServer::FilePolicy::refuseWrites,
                                                          &problem);
        if (!server) {
            std::cerr << "norvanta-realtime: the database cannot start: " << problem << "\n";
            return 1;
        }
    } else {
        server = platform::database::DatabaseServer::create("realtime");
    }
    service::DatabaseService database(server, std::move(serviceOptions));
    // The push relay shares the service's port: "pushRelayLink" is the same link.
    service::PushRelay relay;
    relay.mount(database.http());
    if (!database.start(host, port)) {
        std::cerr << "norvanta-realtime: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    std::cout << "Norvanta realtime database on " << database.link() << std::endl;
    std::thread waiter([&loop, signals] {
        int received = 0;
        sigwait(&signals, &received);
        loop.post([&loop] { loop.stop(); });
    });
    loop.run();
    waiter.join();
    relay.close();
    database.stop();
    std::string problem;
    if (!server->flush(&problem)) {
        std::cerr << "norvanta-realtime: " << problem << "\n";
        return 1;
    }
    return 0;
}
