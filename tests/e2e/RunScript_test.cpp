// Two users side by side through scripts/run.sh itself, as two terminals run it: each run with
// its own data folder, both on one services folder. The services outlive the run that started
// them and never see a terminal's signals; a run started while one of them has died restarts
// the pair on its ports, so the other terminal's held writes (shown to their writer at once)
// reach the service without its user doing anything; Ctrl-C ends a run as "quit" does; the
// last run to leave stops them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/AppSession.hpp"
#include "platform/database/Database.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/DataFolderLock.hpp"
#include "support/Harness.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND) && defined(NORVANTA_REALTIME) && \
    defined(NORVANTA_RUN_SCRIPT)

using e2e::Session;
using nlohmann::json;
using platform::database::Database;
using platform::database::DatabaseOptions;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using platform::foundation::DataFolderLock;
using testsupport::TempFolder;

namespace {

bool shows(const json& screen, const std::string& id, const std::string& text) {
    for (const auto& e : screen.value("elements", json::array()))
        if (e.value("id", "") == id && e.value("text", "") == text) return true;
    return false;
}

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

// The texts of the chat's bubbles, top to bottom.
std::vector<std::string> bubbles(const json& screen) {
    std::map<int, std::string> rows;
    for (const auto& e : screen.value("elements", json::array())) {
        const std::string id = e.value("id", "");
        if (id.rfind("tablview[", 0) == 0 && id.ends_with("].lblMessage")) rows[std::stoi(id.substr(9))] = e.value("text", "");
    }
    std::vector<std::string> out;
    for (auto& [row, text] : rows) out.push_back(text);
    return out;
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
    // this build.
    std::unique_ptr<Session> run(const std::filesystem::path& data) {
        return std::make_unique<Session>(
            NORVANTA_RUN_SCRIPT, std::vector<std::string>{"--json", "--location-services", "off"},
            std::map<std::string, std::string>{
                {"NORVANTA_BUILD", std::filesystem::path(NORVANTA_EXECUTABLE).parent_path().string()},
                {"NORVANTA_DATA", data.string()},
                {"NORVANTA_SERVICES", services_.path().string()},
                {"NORVANTA_SAMPLE_OWNERS", "52.52,13.405"}});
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
        std::ifstream links(services_.path() / "links");
        std::string name, backend, database;
        links >> name >> backend >> name >> database;
        DatabaseOptions options;
        options.link = database;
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

    // Anna leaves and starts again: her run restarts the pair, on its ports.
    const auto backendBefore = holder(backendFolder);
    EXPECT_EQ(anna->quit(), 0);
    EXPECT_EQ(holder(backendFolder), backendBefore) << "the back end serves Bernd on";
    anna = run(dataAnna_.path());
    ASSERT_TRUE(anna->waitForScreen("ZoriZodViewController")) << anna->errorOutput();
    EXPECT_EQ(readFile(services_.path() / "links"), links);
    EXPECT_NE(holder(backendFolder), backendBefore) << "the pair starts whole";
    ASSERT_TRUE(holder(realtimeFolder));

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

#endif
