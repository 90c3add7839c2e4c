// norvanta-realtime: the realtime-database service and the push relay on loopback, shared by
// every norvanta process that names it in "databaseLink" and "pushRelayLink", for trying two
// users side by side. Its options and limits: help() below (--help). A write answered 200 is
// in the journal: it survives the process being killed. A write the journal cannot take is
// refused (507). One process per data folder.
#include <malloc.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/DatabaseServer.hpp"
#include "service/DatabaseService.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/DataFolderLock.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "programs/ServiceOptions.hpp"
#include "service/PushRelay.hpp"

namespace {
const char* const kUsage =
    "usage: norvanta-realtime --secret-file FILE [--port N] [--host ADDRESS] [--data FOLDER] [--read-timeout SECONDS]\n";

int usage(const std::string& problem) {
    std::cerr << "norvanta-realtime: " << problem << "\n" << kUsage << "(--help says what each option does)\n";
    return 2;
}

int help() {
    std::cout << kUsage
              << "The realtime-database service and the push relay, on loopback only.\n"
                 "  --secret-file FILE     required: the secret every request must carry as ?auth=SECRET, in a\n"
                 "                         file only its owner may read (mode 0600, as run.sh makes it)\n"
                 "  --port N               the port to listen on (default 8081; 0 picks a free one)\n"
                 "  --host ADDRESS         a name or address of this machine only (default 127.0.0.1)\n"
                 "  --data FOLDER          keep the tree in FOLDER/realtime-database.json and its journal beside\n"
                 "                         it, and the push devices in FOLDER/push-players.json; one service per\n"
                 "                         folder (default: in memory only)\n"
                 "  --read-timeout SECONDS how long a client may take to send a request's head, and again its\n"
                 "                         body (more than 0, at most 3600; default 10 and 30)\n"
                 "  --help                 show this and exit\n"
                 "Limits: a request's head 16 KB and 100 lines (431), a write 16 MB (413), the tree about 64 MB\n"
                 "of JSON (400); connections up to the open-file limit less 64 (503 beyond, once no stranger's\n"
                 "connection is left to close), 32 MB held for connections without the secret (the oldest\n"
                 "closed first); 128 MB held for clients, bodies as they arrive and answers of every size (a\n"
                 "write of 64 KB or more that does not fit is refused from its head, 503; past it, clients that\n"
                 "leave their answers untaken are cut, the oldest first, and a body still arriving is refused,\n"
                 "503); 10,000 push devices (507).\n";
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") return help();
    std::optional<std::filesystem::path> secretFile;
    service::DatabaseServiceOptions serviceOptions;
    std::string optionError, parseError;
    const std::vector<programs::ExtraOption> extra = {
        {"--secret-file",
         [&](const std::string& value) {
             secretFile = value;
             return true;
         }},
        {"--read-timeout",
         [&](const std::string& value) {
             char* end = nullptr;
             double seconds = std::strtod(value.c_str(), &end);
             if (value.empty() || *end || !(seconds > 0 && seconds <= 3600)) {
                 optionError = "--read-timeout takes seconds, more than 0 and at most 3600, not \"" + value + "\"";
                 return false;
             }
             serviceOptions.http.headerSeconds = serviceOptions.http.bodySeconds = seconds;
             return true;
         }},
    };
    auto options = programs::parseServiceOptions(argc, argv, 8081, extra, &parseError);
    if (!options) return usage(optionError.empty() ? parseError : optionError);
    if (!secretFile) return usage("--secret-file is required");
    std::string error;
    if (!programs::readSecretFile(*secretFile, serviceOptions.secret, error)) {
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
    const sigset_t signals = programs::blockEndSignals();

    // A file grown past the size limit is a full disk here: the write is refused, the process goes on.
    ::signal(SIGXFSZ, SIG_IGN);

    // Large buffers (a write's body, its journal record, a tree's text) are mapped on their own
    // and given back when freed, rather than carved from the heap, where the tree's small nodes
    // would settle among them and keep their pages resident.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);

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
    // The push relay shares the service's port: "pushRelayLink" is the same link. With a data
    // folder it keeps the devices it knows there, so that a restart strands none of them.
    service::PushRelay relay({}, options->data ? *options->data / "push-players.json" : std::filesystem::path());
    if (!relay.loadProblem().empty())
        std::cerr << "norvanta-realtime: the push devices kept in " << (*options->data / "push-players.json").string()
                  << " are forgotten (" << relay.loadProblem() << "); each registers again under its id\n";
    relay.mount(database.http());
    if (std::string why; !database.start(host, port, &why)) {
        std::cerr << "norvanta-realtime: " << programs::cannotListen(host, port, why) << "\n";
        return 1;
    }
    std::cout << "Norvanta realtime database on " << database.link() << " (at most "
              << database.http().maxConnections() << " connections at once)" << std::endl;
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
