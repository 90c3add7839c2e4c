// Two users side by side through scripts/run.sh itself, as two terminals run it: each run with
// its own data folder, both on one services folder. The services outlive the run that started
// them and never see a terminal's signals; a run started while one of them has died restarts
// the dead one on its port, so the other terminal's held writes (shown to their writer at once)
// reach the service without its user doing anything; Ctrl-C ends a run as "quit" does; the
// last run to leave stops them. A run counts while its norvanta runs, also when its script was
// killed; a start that is refused or cut short stops nothing another run uses and leaves nothing
// nobody uses. Every run starts from a folder of its own with relative folders, as a user's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/AppSession.hpp"
#include "e2e/ScreenQueries.hpp"
#include "platform/database/Database.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/DataFolderLock.hpp"
#include "support/Harness.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND) && defined(NORVANTA_REALTIME) && \
    defined(NORVANTA_RUN_SCRIPT)

using e2e::Session;
using e2e::bubbles;
using e2e::hasOverlay;
using e2e::shows;
using nlohmann::json;
using platform::database::Database;
using platform::database::DatabaseOptions;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using platform::foundation::DataFolderLock;
using testsupport::TempFolder;

namespace {

// The row of the nearby grid showing `name` ("" when it shows none, or a progress overlay).
std::string gridRow(const json& screen, const std::string& name) {
    for (const auto& e : screen.value("elements", json::array())) {
        const std::string id = e.value("id", "");
        if (id == "hud") return "";
        if (id.rfind("collectionView[", 0) == 0 && id.ends_with("].lblUsername") && e.value("text", "") == name)
            return id.substr(15, id.find(']') - 15);
    }
    return "";
}

// The texts of every chat's messages in the tree, in the order they were written (their keys).
std::vector<std::string> chatTexts(const json& tree) {
    std::vector<std::string> out;
    if (!tree.is_object() || !tree.contains("Norvanta_Chat")) return out;
    for (const auto& [chat, record] : tree["Norvanta_Chat"].items())
        if (record.is_object() && record.contains("Messages"))
            for (const auto& [key, message] : record["Messages"].items()) out.push_back(message.value("message", ""));
    return out;
}

std::string readFile(const std::filesystem::path& file) {
    return platform::foundation::readWholeFile(file).value_or("");
}

// Whether process `pid` runs (not ended, nor ended and waiting to be reaped).
bool running(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(") ");
    return end != std::string::npos && stat.compare(end + 2, 1, "Z") != 0;
}

// Whether the signals ignored by process `pid`, as recorded from its SigIgn line, include `signal`.
bool ignores(const std::string& sigIgn, int signal) {
    return (std::stoull(sigIgn, nullptr, 16) >> (signal - 1)) & 1u;
}

// A listening socket on a port of loopback; -1 when the port cannot be had.
int listenOn(int port) {
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 1) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

int portOf(const std::string& link) {
    return std::stoi(link.substr(link.rfind(':') + 1));
}

// The process holding a data folder, or none when the folder is free.
std::optional<pid_t> holder(const std::filesystem::path& folder) {
    DataFolderLock::Refusal refusal;
    if (DataFolderLock::acquire(folder, &refusal)) return std::nullopt;
    return refusal.holder.value_or(-1);
}

class RunScriptTest : public testsupport::Harness {
protected:
    void TearDown() override {
        watcher_.reset();
        // Services a failed test left behind: they are in sessions of their own.
        for (const char* folder : {"devbackend", "realtime"})
            if (auto pid = holder(services_.path() / folder); pid && *pid > 0) ::kill(*pid, SIGKILL);
    }
    // A terminal running scripts/run.sh on the shared services folder, with the programs of
    // this build. It starts in the folder that holds the test's folders and names them relative
    // to it, as a user names folders relative to where they are (not to the repository).
    std::unique_ptr<Session> run(const std::filesystem::path& data, std::map<std::string, std::string> environment = {}) {
        environment.insert({{"NORVANTA_BUILD", std::filesystem::path(NORVANTA_EXECUTABLE).parent_path().string()},
                            {"NORVANTA_DATA", data.lexically_relative(startFolder()).string()},
                            {"NORVANTA_SERVICES", services_.path().lexically_relative(startFolder()).string()},
                            {"NORVANTA_SAMPLE_OWNERS", "52.52,13.405"}});
        return std::make_unique<Session>(
            "/bin/sh",
            std::vector<std::string>{"-c", "cd \"$0\" && exec \"$@\"", startFolder().string(), NORVANTA_RUN_SCRIPT,
                                     "--json", "--location-services", "off"},
            std::move(environment));
    }
    std::filesystem::path startFolder() const { return services_.path().parent_path(); }
    // The norvanta a run started, as its entry in the services folder names it.
    std::optional<pid_t> norvantaOf(Session& s) {
        const pid_t script = s.process().pid();
        std::istringstream entry(readFile(services_.path() / "runs" / std::to_string(script)));
        long pid = 0, start = 0;
        while (entry >> pid >> start)
            if (pid != script) return static_cast<pid_t>(pid);
        return std::nullopt;
    }
    std::string link(const std::string& service) {
        std::ifstream links(services_.path() / "links");
        std::string name, value;
        while (links >> name >> value)
            if (name == service) return value;
        return "";
    }
    void logIn(Session& s, const std::string& email) {
        ASSERT_TRUE(s.waitForScreen("MainViewController")) << s.errorOutput();
        s.ok("tap btnLogin");
        ASSERT_TRUE(s.waitForScreen("LoginViewController"));
        s.ok("type tfEmail " + email);
        s.ok("type tfPassword walkies");
        s.ok("tap btnLogin");
        ASSERT_TRUE(s.waitForScreen("ZoriZodViewController"));
    }
    // From the nearby grid to the chat with `name`.
    void openChat(Session& s, const std::string& name) {
        std::string row;
        ASSERT_TRUE(s.waitFor([&](const json& screen) { return !(row = gridRow(screen, name)).empty(); }));
        s.ok("select collectionView " + row);
        ASSERT_TRUE(s.waitForScreen("DogPartnerDetailViewController"));
        s.ok("tap btnChat");
        ASSERT_TRUE(s.waitFor([&](const json& screen) {
            return screen.value("screen", "") == "ChatViewController" && shows(screen, "lblName", name);
        }));
    }
    void send(Session& s, const std::string& text) {
        s.ok("type txtView " + text);
        s.ok("tap btnSend");
    }
    // The test watches the shared tree as a third device would.
    void watch() {
        DatabaseOptions options;
        options.link = link("database");
        options.auth = readFile(services_.path() / "secret");
        watcher_ = Database::connect(options);
        handle_ = watcher_->reference().observe(DataEventType::value, [this](const DataSnapshot& s) { tree_ = s.value(); });
    }
    std::string status(const std::string& email) {
        if (tree_.is_object() && tree_.contains("Users"))
            for (const auto& [id, record] : tree_["Users"].items())
                if (record.value("email", "") == email) return record.value("status", "");
        return "";
    }
    static std::string backendStatus(const std::filesystem::path& file, const std::string& email) {
        auto stored = json::parse(readFile(file), nullptr, false);
        if (stored.is_object())
            for (const auto& account : stored.value("accounts", json::array()))
                if (account.value("email", "") == email) return account.value("status", "");
        return "";
    }

    TempFolder services_, dataAnna_, dataBernd_;
    std::shared_ptr<Database> watcher_;
    platform::database::DatabaseHandle handle_;
    json tree_;
};

}  // namespace

TEST_F(RunScriptTest, TheOtherTerminalsWritesOutliveAKilledServiceAndCtrlCEndsOneRunAsQuit) {
    const auto realtimeFolder = services_.path() / "realtime";
    const auto backendFolder = services_.path() / "devbackend";

    auto anna = run(dataAnna_.path());
    logIn(*anna, "anna@example.org");
    watch();
    auto bernd = run(dataBernd_.path());
    logIn(*bernd, "bernd@example.org");
    EXPECT_NE(bernd->errorOutput().find("Norvanta joins the running back end"), std::string::npos)
        << bernd->errorOutput();
    ASSERT_TRUE(runUntil([&] { return status("anna@example.org") == "Online" && status("bernd@example.org") == "Online"; }));
    openChat(*bernd, "Anna, 31");
    const std::string links = readFile(services_.path() / "links");

    // The service dies; Bernd writes on, and his bubbles show at once.
    auto killed = holder(realtimeFolder);
    ASSERT_TRUE(killed && *killed > 0);
    ASSERT_EQ(::kill(*killed, SIGKILL), 0);
    ASSERT_TRUE(runUntil([&] { return !holder(realtimeFolder); }));
    send(*bernd, "one");
    send(*bernd, "two");
    ASSERT_TRUE(bernd->waitFor([](const json& s) { return bubbles(s) == std::vector<std::string>{"one", "two"}; }));

    // Anna leaves and starts again: her run starts the dead service again, on its port, and
    // keeps what it printed before it died; the back end serves on untouched. Her leaving's
    // "Offline" could not reach the dead service: her run ends with status 3 and says so.
    const auto backendBefore = holder(backendFolder);
    const std::string killedLog = readFile(services_.path() / "realtime.log");
    ASSERT_NE(killedLog.find("Norvanta realtime database on " + link("database")), std::string::npos) << killedLog;
    EXPECT_EQ(anna->quit(), 3);
    EXPECT_NE(anna->errorOutput().find("not delivered to the realtime database"), std::string::npos)
        << anna->errorOutput();
    EXPECT_EQ(holder(backendFolder), backendBefore) << "the back end serves Bernd on";
    anna = run(dataAnna_.path());
    ASSERT_TRUE(anna->waitForScreen("ZoriZodViewController")) << anna->errorOutput();
    EXPECT_EQ(readFile(services_.path() / "links"), links);
    EXPECT_EQ(holder(backendFolder), backendBefore) << "a service that runs is not restarted";
    ASSERT_TRUE(holder(realtimeFolder));
    EXPECT_EQ(readFile(services_.path() / "realtime.log.1"), killedLog);
    EXPECT_NE(readFile(services_.path() / "realtime.log").find("Norvanta realtime database on"), std::string::npos);

    // Bernd's messages reach Anna, in order and once, without him doing anything.
    openChat(*anna, "Bernd, 45");
    ASSERT_TRUE(anna->waitFor([](const json& s) { return bubbles(s) == std::vector<std::string>{"one", "two"}; }));

    // Ctrl-C in Anna's terminal: her run ends as "quit" does, her last writes delivered.
    anna->process().signalGroup(SIGINT);
    EXPECT_EQ(anna->process().wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(anna->errorOutput().find("not delivered"), std::string::npos) << anna->errorOutput();
    ASSERT_TRUE(runUntil([&] { return status("anna@example.org") == "Offline"; }));
    EXPECT_EQ(backendStatus(backendFolder / "devbackend.json", "anna@example.org"), "Offline");

    // Bernd is still served; his quit, the last, leaves him offline and stops the services.
    send(*bernd, "three");
    ASSERT_TRUE(runUntil([&] { return chatTexts(tree_) == std::vector<std::string>{"one", "two", "three"}; }));
    watcher_.reset();
    EXPECT_EQ(bernd->quit(), 0);
    EXPECT_EQ(bernd->errorOutput().find("not delivered"), std::string::npos) << bernd->errorOutput();
    EXPECT_FALSE(holder(realtimeFolder));
    EXPECT_FALSE(holder(backendFolder));
    auto tree = json::parse(readFile(realtimeFolder / "realtime-database.json"), nullptr, false);
    EXPECT_EQ(chatTexts(tree), (std::vector<std::string>{"one", "two", "three"}));
    tree_ = tree;
    EXPECT_EQ(status("bernd@example.org"), "Offline");
    EXPECT_EQ(backendStatus(backendFolder / "devbackend.json", "bernd@example.org"), "Offline");
}

// The realtime service, which relays the pushes too, is killed (-9) and started again by a third
// terminal's run, while Anna's and Bernd's norvanta run on. Anna's next message reaches Bernd's
// device as a banner, addressed by the player id his record has held since before the kill.
TEST_F(RunScriptTest, AfterTheServiceWasKilledAndStartedAgainTheRunningDevicesGetTheirPushes) {
    const auto realtimeFolder = services_.path() / "realtime";
    auto bernd = run(dataBernd_.path());
    logIn(*bernd, "bernd@example.org");
    watch();
    // His device is known to the relay once his grid has stored its player id; his new
    // account's chat notifications are on.
    std::string berndsDevice;
    ASSERT_TRUE(runUntil([&] {
        if (!tree_.is_object() || !tree_.contains("Users")) return false;
        for (const auto& [id, record] : tree_["Users"].items())
            if (record.value("email", "") == "bernd@example.org") {
                berndsDevice = record.value("device_token", "");
                const json settings = tree_.value("Notifications", json::object()).value(id, json::object());
                return !berndsDevice.empty() && settings.value("noti_status", "") == "online";
            }
        return false;
    }, 60));
    bernd->ok("tap btnChat");
    ASSERT_TRUE(bernd->waitForScreen("ChatListVC"));
    auto anna = run(dataAnna_.path());
    logIn(*anna, "anna@example.org");
    openChat(*anna, "Bernd, 45");

    auto killed = holder(realtimeFolder);
    ASSERT_TRUE(killed && *killed > 0);
    ASSERT_EQ(::kill(*killed, SIGKILL), 0);
    ASSERT_TRUE(runUntil([&] { return !holder(realtimeFolder); }));
    TempFolder dataClara;
    auto clara = run(dataClara.path());
    ASSERT_TRUE(clara->waitForScreen("MainViewController")) << clara->errorOutput();
    ASSERT_TRUE(holder(realtimeFolder));
    EXPECT_EQ(clara->quit(), 0);

    send(*anna, "Walk at six?");
    auto banner = bernd->waitForReport("notification");
    ASSERT_TRUE(banner.is_object());
    EXPECT_EQ(banner.value("message", ""), "notification: Norvanta: Walk at six?");
    EXPECT_TRUE(runUntil([&] { return chatTexts(tree_) == std::vector<std::string>{"Walk at six?"}; }));
    for (const auto& [id, record] : tree_["Users"].items()) {
        if (record.value("email", "") == "bernd@example.org") {
            EXPECT_EQ(record.value("device_token", ""), berndsDevice);
        }
    }
    watcher_.reset();
    EXPECT_EQ(anna->quit(), 0);
    EXPECT_EQ(bernd->quit(), 0);
}

// The development back end dies and another program takes its port: a second run refuses, and
// stops nothing of what the first one uses.
TEST_F(RunScriptTest, ARefusedStartStopsNoServiceAnotherRunUses) {
    auto anna = run(dataAnna_.path());
    ASSERT_TRUE(anna->waitForScreen("MainViewController")) << anna->errorOutput();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(NORVANTA_RUN_SCRIPT).parent_path().parent_path() /
                                         services_.path().filename()))
        << "a relative services folder is taken from where run.sh was started";
    const auto realtime = holder(services_.path() / "realtime");
    const auto backend = holder(services_.path() / "devbackend");
    ASSERT_TRUE(realtime && backend);
    ASSERT_EQ(::kill(*backend, SIGKILL), 0);
    ASSERT_TRUE(runUntil([&] { return !holder(services_.path() / "devbackend"); }));
    const int port = portOf(link("backend"));
    int taken = -1;
    ASSERT_TRUE(runUntil([&] { return (taken = listenOn(port)) >= 0; })) << "port " << port;

    auto bernd = run(dataBernd_.path());
    EXPECT_EQ(bernd->process().wait(std::chrono::seconds(60)), 1);
    EXPECT_NE(bernd->errorOutput().find("port " + std::to_string(port) + " of 127.0.0.1, where the development back end"),
              std::string::npos)
        << bernd->errorOutput();
    EXPECT_EQ(holder(services_.path() / "realtime"), realtime) << "the realtime service serves Anna on";

    // Anna, the last, stops what is left.
    ::close(taken);
    EXPECT_EQ(anna->quit(), 0);
    EXPECT_FALSE(holder(services_.path() / "realtime"));
}

// Anna's run.sh is killed while her norvanta runs on: her run counts while it does. Bernd's
// norvanta is killed: his run says so in a line of its own and leaves, stopping nothing of hers.
TEST_F(RunScriptTest, ARunCountsWhileItsNorvantaRunsAndAKilledNorvantaIsSaidSo) {
    auto anna = run(dataAnna_.path());
    ASSERT_TRUE(anna->waitForScreen("MainViewController")) << anna->errorOutput();
    auto bernd = run(dataBernd_.path());
    ASSERT_TRUE(bernd->waitForScreen("MainViewController")) << bernd->errorOutput();
    const auto annasNorvanta = norvantaOf(*anna);
    const auto berndsNorvanta = norvantaOf(*bernd);
    ASSERT_TRUE(annasNorvanta && berndsNorvanta);

    ASSERT_EQ(::kill(anna->process().pid(), SIGKILL), 0);
    EXPECT_EQ(anna->process().wait(std::chrono::seconds(30)), 128 + SIGKILL);
    ASSERT_EQ(::kill(*berndsNorvanta, SIGKILL), 0);
    EXPECT_EQ(bernd->process().wait(std::chrono::seconds(60)), 128 + SIGKILL);
    const std::string said = bernd->errorOutput();
    EXPECT_NE(said.find("run.sh: norvanta was killed (signal 9, SIGKILL)"), std::string::npos) << said;
    EXPECT_EQ(said.find("Killed"), std::string::npos) << said;
    ASSERT_TRUE(holder(services_.path() / "realtime"));
    ASSERT_TRUE(holder(services_.path() / "devbackend"));

    // Anna is served on: she logs in and quits with every write delivered.
    logIn(*anna, "anna@example.org");
    anna->process().write("quit\n");
    ASSERT_TRUE(runUntil([&] { return !running(*annasNorvanta); }, 60));
    EXPECT_EQ(anna->errorOutput().find("not delivered"), std::string::npos) << anna->errorOutput();
}

// Process ids are used again. Anna's run.sh is killed while her norvanta runs on, and Bernd's
// run.sh is given its id (here: her entry is given his, while the test holds the services' lock
// and his run waits for it). His run keeps her norvanta's line, and his leaving stops nothing
// under it.
TEST_F(RunScriptTest, ARunGivenAKilledScriptsProcessIdKeepsItsNorvantaCounted) {
    auto anna = run(dataAnna_.path());
    ASSERT_TRUE(anna->waitForScreen("MainViewController")) << anna->errorOutput();
    const pid_t annasScript = anna->process().pid();
    const auto annasNorvanta = norvantaOf(*anna);
    ASSERT_TRUE(annasNorvanta);
    ASSERT_EQ(::kill(annasScript, SIGKILL), 0);
    EXPECT_EQ(anna->process().wait(std::chrono::seconds(30)), 128 + SIGKILL);

    const auto runs = services_.path() / "runs";
    const int lock = ::open((services_.path() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    auto bernd = run(dataBernd_.path());
    const std::string berndsScript = std::to_string(bernd->process().pid());
    // Her script's line names his id now, with her script's start time: another process.
    std::istringstream annasEntry(readFile(runs / std::to_string(annasScript)));
    std::ofstream berndsEntry(runs / berndsScript);
    for (std::string pid, start; annasEntry >> pid >> start;)
        berndsEntry << (pid == std::to_string(annasScript) ? berndsScript : pid) << " " << start << "\n";
    berndsEntry.close();
    std::filesystem::remove(runs / std::to_string(annasScript));
    ::flock(lock, LOCK_UN);
    ::close(lock);

    ASSERT_TRUE(bernd->waitForScreen("MainViewController")) << bernd->errorOutput();
    EXPECT_NE(readFile(runs / berndsScript).find(std::to_string(*annasNorvanta) + " "), std::string::npos)
        << readFile(runs / berndsScript);
    EXPECT_EQ(bernd->quit(), 0);
    ASSERT_TRUE(holder(services_.path() / "realtime")) << bernd->errorOutput();
    ASSERT_TRUE(holder(services_.path() / "devbackend"));

    // Anna is served on: she logs in and quits with every write delivered.
    logIn(*anna, "anna@example.org");
    anna->process().write("quit\n");
    ASSERT_TRUE(runUntil([&] { return !running(*annasNorvanta); }, 60));
    EXPECT_EQ(anna->errorOutput().find("not delivered"), std::string::npos) << anna->errorOutput();
}

// Ctrl-C while run.sh starts the services, the realtime service slow to start: the run ends at
// once, once, and stops both services (nobody else uses them), the one still starting too.
// Neither was started with Ctrl-C's or the stop's signal ignored.
TEST_F(RunScriptTest, CtrlCWhileAServiceIsSlowToStartLeavesNoServiceRunning) {
    TempFolder hook;
    const auto wrapper = hook.path() / "slow-start";
    std::ofstream(wrapper) << "#!/bin/sh\n"
                              "ignored=\n"
                              "while read -r key value; do [ \"$key\" = SigIgn: ] && ignored=$value; done </proc/$$/status\n"
                              "name=${1##*/}\n"
                              "echo \"$$ $ignored\" >\"" << hook.path().string() << "/$name\"\n"
                              "if [ \"$name\" = norvanta-realtime ]; then\n"
                              "  while :; do sleep 0.05; done\n"
                              "fi\n"
                              "exec \"$@\"\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    auto anna = run(dataAnna_.path(), {{"NORVANTA_SERVICE_WRAPPER", wrapper.string()}});
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(hook.path() / "norvanta-realtime"); }, 60))
        << anna->errorOutput();
    ASSERT_TRUE(holder(services_.path() / "devbackend"));

    anna->process().signalGroup(SIGINT);
    EXPECT_EQ(anna->process().wait(std::chrono::seconds(60)), 130);
    const std::string said = anna->errorOutput();
    const std::string stopped = "SIGINT while starting; no other run uses the services, so they are stopped";
    EXPECT_NE(said.find(stopped), std::string::npos) << said;
    EXPECT_EQ(said.find(stopped), said.rfind(stopped)) << "said once: " << said;
    EXPECT_FALSE(holder(services_.path() / "devbackend"));
    EXPECT_FALSE(holder(services_.path() / "realtime"));
    EXPECT_TRUE(std::filesystem::is_empty(services_.path() / "runs"));
    for (const char* service : {"norvanta-devbackend", "norvanta-realtime"}) {
        std::istringstream started(readFile(hook.path() / service));
        pid_t pid = 0;
        std::string ignored;
        ASSERT_TRUE(started >> pid >> ignored) << service;
        EXPECT_FALSE(ignores(ignored, SIGINT)) << service;
        EXPECT_FALSE(ignores(ignored, SIGTERM)) << service;
        EXPECT_TRUE(runUntil([&] { return !running(pid); })) << service;
        if (running(pid)) ::kill(pid, SIGKILL);  // not the test's child: nothing else would end it
    }
}

// A kept port that another program took meanwhile: refused while another run uses the old
// link; with nobody on it, the service starts on a new port.
TEST_F(RunScriptTest, AKeptPortTakenByAnotherProgram) {
    int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    std::ofstream(services_.path() / "links") << "backend http://127.0.0.1:" << port
                                             << "/\ndatabase http://127.0.0.1:" << port << "/\n";

    // Another run (this test process, as run.sh registers one) still uses the old links.
    std::filesystem::create_directories(services_.path() / "runs");
    auto stat = readFile("/proc/self/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string startTime;
    for (int i = 0; i < 20; ++i) fields >> startTime;
    std::ofstream(services_.path() / "runs" / std::to_string(::getpid())) << startTime << "\n";
    {
        auto refused = run(dataAnna_.path());
        EXPECT_EQ(refused->process().wait(std::chrono::seconds(60)), 1);
        EXPECT_NE(refused->errorOutput().find("port " + port + " of 127.0.0.1, where the development back end served"),
                  std::string::npos)
            << refused->errorOutput();
        EXPECT_FALSE(refused->process().readLine(std::chrono::seconds(5))) << "norvanta did not start";
    }

    // Nobody else: the pair starts on new ports, which the links keep.
    std::filesystem::remove(services_.path() / "runs" / std::to_string(::getpid()));
    auto anna = run(dataAnna_.path());
    ASSERT_TRUE(anna->waitForScreen("MainViewController")) << anna->errorOutput();
    EXPECT_NE(anna->errorOutput().find("port " + port + ", kept for the development back end, is taken"), std::string::npos);
    const std::string links = readFile(services_.path() / "links");
    EXPECT_EQ(links.find(":" + port + "/"), std::string::npos) << links;
    EXPECT_EQ(anna->quit(), 0);
    EXPECT_FALSE(holder(services_.path() / "realtime"));
    ::close(taken);
}

// The realtime service is killed and another program takes its port before anyone uses the
// services again: the next run starts it on a new port, once it tried the kept one, and what
// the dead service printed is still kept, in realtime.log.1.
TEST_F(RunScriptTest, ADeadServicesLogIsKeptWhenItStartsAgainOnANewPort) {
    const auto logs = services_.path();
    auto anna = run(dataAnna_.path());
    ASSERT_TRUE(anna->waitForScreen("MainViewController")) << anna->errorOutput();
    auto killed = holder(services_.path() / "realtime");
    ASSERT_TRUE(killed && *killed > 0);
    ASSERT_EQ(::kill(*killed, SIGKILL), 0);
    ASSERT_TRUE(runUntil([&] { return !holder(services_.path() / "realtime"); }));
    const std::string killedLog = readFile(logs / "realtime.log");
    ASSERT_NE(killedLog.find("Norvanta realtime database on " + link("database")), std::string::npos) << killedLog;
    EXPECT_EQ(anna->quit(), 0);
    const std::string port = std::to_string(portOf(link("database")));
    int taken = -1;
    ASSERT_TRUE(runUntil([&] { return (taken = listenOn(std::stoi(port))) >= 0; })) << "port " << port;

    auto bernd = run(dataBernd_.path());
    ASSERT_TRUE(bernd->waitForScreen("MainViewController")) << bernd->errorOutput();
    EXPECT_NE(bernd->errorOutput().find("port " + port + ", kept for the realtime database, is taken"), std::string::npos)
        << bernd->errorOutput();
    EXPECT_EQ(readFile(logs / "realtime.log.1"), killedLog);
    const std::string log = readFile(logs / "realtime.log");
    EXPECT_NE(log.find("cannot listen on 127.0.0.1:" + port), std::string::npos) << log;
    EXPECT_NE(log.find("Norvanta realtime database on " + link("database")), std::string::npos) << log;
    EXPECT_EQ(bernd->quit(), 0);
    ::close(taken);
}

// A data or services folder that is a file: run.sh says so in one line of its own, naming the
// folder as the user did, its variable and why, and starts nothing.
TEST_F(RunScriptTest, AFolderThatIsAFileIsSaidInOneLine) {
    const auto file = dataAnna_.path() / "notes.txt";
    std::ofstream(file) << "a note\n";
    const std::string named = file.lexically_relative(startFolder()).string();
    for (const std::string variable : {"NORVANTA_DATA", "NORVANTA_SERVICES"}) {
        auto refused = run(dataBernd_.path(), {{variable, named}});
        EXPECT_EQ(refused->process().wait(std::chrono::seconds(60)), 1) << variable;
        const std::string folder = variable == "NORVANTA_DATA" ? "data folder" : "services folder";
        EXPECT_EQ(refused->errorOutput(),
                  "run.sh: the " + folder + " " + named + " (" + variable + ") cannot be created (Not a directory)\n");
        EXPECT_TRUE(std::filesystem::is_empty(services_.path())) << variable << ": nothing started";
    }
    EXPECT_EQ(readFile(file), "a note\n");
}

#endif
