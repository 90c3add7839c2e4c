#pragma once
// The application in a terminal, as a user types to it (--json): commands with their outcome
// lines, and the screens it prints.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/LanguageTableTestHooks.hpp"
#include "support/ChildProcess.hpp"
#include "support/Harness.hpp"

#if defined(NORVANTA_EXECUTABLE)

namespace e2e {

using nlohmann::json;
using testsupport::ChildProcess;

// The link a service started by a test names on its first line ("" when it names none).
inline std::string serviceLink(ChildProcess& service) {
    auto line = service.readLine(std::chrono::seconds(30));
    if (!line) return "";
    auto at = line->find("http://");
    if (at == std::string::npos) return "";
    return line->substr(at, line->find(' ', at) - at);
}

#if defined(NORVANTA_DEVBACKEND)
// A service started for a test, with the link it names on its first line (empty when it did
// not start) and the secret its requests need. The process is killed when the object goes.
struct StartedService {
    std::unique_ptr<ChildProcess> process;
    std::string link;
    std::string secret;
};

// The development back end keeping its data in `folder`; with `sampleOwners`, the four sample
// owners around Berlin.
inline StartedService startDevBackend(const std::filesystem::path& folder, bool sampleOwners) {
    std::vector<std::string> arguments{"--port", "0", "--data", folder.string()};
    if (sampleOwners) arguments.insert(arguments.end(), {"--sample-owners", "52.52,13.405"});
    StartedService service{std::make_unique<ChildProcess>(NORVANTA_DEVBACKEND, arguments), "", ""};
    service.link = serviceLink(*service.process);
    return service;
}

// The realtime-database service keeping its tree in `folder`, on `port` ("0": a free one), with
// a secret of its own (kept beside the folder as run.sh keeps it; the same on a restart). More
// options (`extra`) follow.
inline StartedService startRealtime(const std::filesystem::path& folder, const std::string& port = "0",
                                    const std::vector<std::string>& extra = {},
                                    const std::map<std::string, std::string>& environment = {}) {
    std::filesystem::create_directories(folder);
    const auto secretFile = folder / "secret";
    if (!std::filesystem::exists(secretFile)) {
        std::string secret = "s3cr3t-" + std::to_string(std::random_device{}()) + std::to_string(std::random_device{}());
        std::ofstream(secretFile) << secret << "\n";
        std::filesystem::permissions(secretFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    std::vector<std::string> arguments{"--port", port, "--data", folder.string(), "--secret-file", secretFile.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    StartedService service{std::make_unique<ChildProcess>(NORVANTA_REALTIME, arguments, environment), "", ""};
    service.link = serviceLink(*service.process);
    std::ifstream(secretFile) >> service.secret;
    return service;
}

// The deployment settings of a norvanta that uses `realtime` for its database and pushes.
inline std::vector<std::string> realtimeSettings(const StartedService& realtime) {
    return {"--set", "databaseLink=" + realtime.link,     "--set", "pushRelayLink=" + realtime.link,
            "--set", "databaseSecret=" + realtime.secret, "--set", "pushRelaySecret=" + realtime.secret};
}
#endif

// Every session also checks that the screens it went through in German looked up no text the
// German table lacks (a German user would read the English key).
class Session {
public:
    // `extra` options follow the usual ones (deployment settings, for example).
    Session(const std::string& backendLink, const std::filesystem::path& data, const std::vector<std::string>& extra = {})
        : app_(NORVANTA_EXECUTABLE, arguments(backendLink, data, extra),
               {{"NORVANTA_MISSING_KEYS", (misses_.path() / "missing-keys").string()}}) {}
    // The application as another program starts it (scripts/run.sh, which hands it `arguments`
    // and `environment`), in a process group of its own as a terminal starts a command.
    Session(const std::string& program, const std::vector<std::string>& arguments,
            std::map<std::string, std::string> environment)
        : app_(program, arguments, withMisses(std::move(environment)), true) {}
    ~Session() {
        std::string missing;
        using platform::foundation::LanguageTableTestHooks;
        for (const auto& miss : LanguageTableTestHooks::readMissesFile(misses_.path() / "missing-keys"))
            if (miss.language() == "de") missing += "\n  \"" + miss.key + "\"";
        EXPECT_EQ(missing, "") << "looked up in German but not in the German table";
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A password typed into a secure field is echoed masked.
    static std::string echoed(const std::string& line) {
        for (std::string secure : {"type tfPassword ", "type tfConPass "})
            if (line.rfind(secure, 0) == 0) return secure + "********";
        return line;
    }
    // Sends a command and returns its outcome line.
    json command(const std::string& line) {
        app_.write(line + "\n");
        json outcome;
        auto found = app_.readUntil([&](const std::string& l) {
            auto value = absorb(l);
            if (value.is_object() && value.value("command", "") == echoed(line)) outcome = value;
            return !outcome.is_null();
        });
        EXPECT_TRUE(found) << "no answer to " << line << "; stderr: " << app_.errorOutput();
        return outcome;
    }
    void ok(const std::string& line) {
        auto outcome = command(line);
        EXPECT_EQ(outcome.value("ok", false), true) << line << ": " << outcome.dump();
    }
    // Waits (real time) until the screen printed last satisfies the condition.
    bool waitFor(const std::function<bool(const json&)>& condition) {
        if (condition(latest_)) return true;
        auto found = app_.readUntil([&](const std::string& l) {
            absorb(l);
            return condition(latest_);
        });
        EXPECT_TRUE(found) << "screen not reached; last: " << latest_.dump() << "; stderr: " << app_.errorOutput();
        return found.has_value();
    }
    bool waitForScreen(const std::string& name) {
        return waitFor([&](const json& s) { return s.value("screen", "") == name; });
    }
    json element(const std::string& id) const {
        for (const auto& e : latest_.value("elements", json::array()))
            if (e.value("id", "") == id) return e;
        return nullptr;
    }
    // Waits (real time) for a line the application reports by itself, such as a
    // "notification" banner, also one that came while waiting for something else; that report.
    json waitForReport(const std::string& kind) {
        auto taken = [&]() -> json {
            for (auto it = reports_.begin(); it != reports_.end(); ++it)
                if (it->value("command", "") == kind) {
                    json report = *it;
                    reports_.erase(it);
                    return report;
                }
            return nullptr;
        };
        if (auto report = taken(); !report.is_null()) return report;
        auto found = app_.readUntil([&](const std::string& l) {
            absorb(l);
            return std::any_of(reports_.begin(), reports_.end(), [&](const json& r) { return r.value("command", "") == kind; });
        });
        EXPECT_TRUE(found) << "no " << kind << " report; stderr: " << app_.errorOutput();
        return taken();
    }
    // What the application wrote to standard error so far (its console log with --log).
    std::string errorOutput() { return app_.errorOutput(); }
    ChildProcess& process() { return app_; }
    const json& screen() const { return latest_; }
    // An element's text or image name on the screen printed last ("" when it is not there).
    std::string text(const std::string& id) const {
        auto e = element(id);
        return e.is_object() ? e.value("text", "") : "";
    }
    std::string image(const std::string& id) const {
        auto e = element(id);
        return e.is_object() ? e.value("image", "") : "";
    }
    // Waits until the work the commands so far started is over: the first screen printed
    // after them (`show` makes sure there is one) shows any progress overlay they put up, and
    // that overlay has to go.
    bool settle() {
        app_.write("show\n");
        auto printed = app_.readUntil([&](const std::string& l) {
            auto value = absorb(l);
            return value.is_object() && value.contains("screen");
        });
        EXPECT_TRUE(printed) << "no screen printed; stderr: " << app_.errorOutput();
        return printed && waitFor([](const json& s) {
            for (const auto& e : s.value("elements", json::array()))
                if (e.value("id", "") == "hud") return false;
            return true;
        });
    }
    // From the start screen: the e-mail login form filled in and sent.
    void typeLogin(const std::string& email, const std::string& password) {
        ASSERT_TRUE(waitForScreen("MainViewController"));
        ok("tap btnLogin");
        ASSERT_TRUE(waitForScreen("LoginViewController"));
        ok("type tfEmail " + email);
        ok("type tfPassword " + password);
        ok("tap btnLogin");
    }
    int quit() {
        app_.write("quit\n");
        // A guard, not a time-out under test: on a machine busy several times over, the
        // sanitised application's last writes and exit can take a while.
        return app_.wait(std::chrono::seconds(60)).value_or(-1);
    }

private:
    static std::vector<std::string> arguments(const std::string& backendLink, const std::filesystem::path& data,
                                              const std::vector<std::string>& extra) {
        std::vector<std::string> all{"--json", "--data", data.string(), "--backend", backendLink, "--website", backendLink,
                                     "--location-services", "off"};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }
    std::map<std::string, std::string> withMisses(std::map<std::string, std::string> environment) const {
        environment["NORVANTA_MISSING_KEYS"] = (misses_.path() / "missing-keys").string();
        return environment;
    }
    json absorb(const std::string& line) {
        auto value = json::parse(line, nullptr, false);
        if (value.is_object() && value.contains("screen") && value.contains("elements")) latest_ = value;
        // What the application reports by itself (not a command's outcome) is kept for waitForReport.
        if (value.is_object() && value.contains("command") && kSelfReported.count(value.value("command", "")))
            reports_.push_back(value);
        return value;
    }
    inline static const std::set<std::string> kSelfReported{"notification", "open"};
    testsupport::TempFolder misses_;  // before app_: made before the process starts
    ChildProcess app_;
    json latest_ = json::object();
    std::vector<json> reports_;
};

}  // namespace e2e

#endif
