// Start-up of the whole norvanta process: from spawning it to the first screen printed, with a
// fresh data folder each time (a new installation), and for a signed-in user (the tab
// container, a presence report to a local back end), with the database in the process or,
// as run.sh sets every user up, on the realtime service (norvanta-realtime as a child
// process, its link and secret given as run.sh gives them).
//
// Most of a start-up here is the loader mapping and relocating some forty shared libraries,
// which no code of ours can shorten, so the figures that matter are ratios against yardsticks
// started in turn in the same run (norvanta, yardstick, norvanta, ... the order rotating):
// - startup_hello: prints one line, linked to the same shared libraries;
// - /bin/true: a process and nothing else (its time runs to its exit);
// - startup_hello_without_curl: the same as startup_hello but without libcurl and its
//   dependencies: what loading the network library later, in the background, could save.
// "own_share" is the part of norvanta's time beyond the same-libraries yardstick.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "BenchMain.hpp"
#include "InterleavedSides.hpp"
#include "RealtimeServiceProcess.hpp"
#include "support/ChildProcess.hpp"
#include "devbackend/FakeBackend.hpp"
#include "support/Harness.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The shared objects a running process has mapped (its maps' distinct ".so" files).
int sharedObjects(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos) files.insert(line.substr(path));
    }
    return static_cast<int>(files.size());
}

// Seconds from spawning the program to its first line of output (to its exit when it
// prints nothing); absent when it failed. `objects` receives the shared objects it had
// mapped when it printed.
std::optional<double> timeToFirstLine(const std::string& program, const std::vector<std::string>& arguments,
                                      bool printsAScreen, int* objects = nullptr,
                                      const std::map<std::string, std::string>& environment = {}) {
    const auto begin = Clock::now();
    testsupport::ChildProcess child(program, arguments, environment);
    auto first = child.readLine(std::chrono::seconds(10));
    const auto end = Clock::now();
    if (objects && first) *objects = sharedObjects(child.pid());
    child.closeInput();
    if (child.wait(std::chrono::seconds(10)) != 0) return std::nullopt;
    if (printsAScreen != (first && first->find("\"screen\"") != std::string::npos)) return std::nullopt;
    return std::chrono::duration<double>(end - begin).count();
}

struct Contender {
    Contender(std::string n, std::function<std::optional<double>()> r) : name(std::move(n)), run(std::move(r)) {}
    std::string name;
    std::function<std::optional<double>()> run;
    std::vector<double> seconds;
};

// Runs the contenders in turn, rotating who goes first; norvanta is the first contender and
// the benchmark's own time.
void race(benchmark::State& state, std::vector<Contender> contenders) {
    std::size_t first = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            auto& c = contenders[(first + i) % contenders.size()];
            auto t = c.run();
            if (!t) {
                state.SkipWithError((c.name + " failed").c_str());
                return;
            }
            c.seconds.push_back(*t);
        }
        first = (first + 1) % contenders.size();
        state.SetIterationTime(contenders[0].seconds.back());
    }
    const auto& ours = contenders[0].seconds;
    for (const auto& c : contenders) {
        state.counters[c.name + "_ms"] = median(c.seconds) * 1e3;
        if (&c == &contenders[0]) continue;
        std::vector<double> ratio;
        for (std::size_t i = 0; i < ours.size(); ++i) ratio.push_back(ours[i] / c.seconds[i]);
        state.counters["vs_" + c.name] = median(ratio);
        if (c.name == "hello") {
            state.counters["vs_hello_min"] = *std::min_element(ratio.begin(), ratio.end());
            state.counters["vs_hello_max"] = *std::max_element(ratio.begin(), ratio.end());
            std::vector<double> share;
            for (double r : ratio) share.push_back(1 - 1 / r);
            state.counters["own_share"] = median(share);
        }
    }
    benchsupport::noteLoad(state);
}

enum class Start { freshInstallation, signedIn, signedInOnService };

void startup(benchmark::State& state, Start start) {
    const bool signedIn = start != Start::freshInstallation;
    std::unique_ptr<benchsupport::RealtimeServiceProcess> service;
    std::vector<std::string> serviceArguments;
    std::map<std::string, std::string> environment;
    if (start == Start::signedInOnService) {
        service = std::make_unique<benchsupport::RealtimeServiceProcess>();
        serviceArguments = {"--set", "databaseLink=" + service->link(), "--set", "pushRelayLink=" + service->link()};
        environment["NORVANTA_DATABASESECRET"] = service->secret();
        environment["NORVANTA_PUSHRELAYSECRET"] = service->secret();
    }
    devbackend::FakeBackend backend;
    if (!backend.start()) {
        state.SkipWithError("the fake back end did not start");
        return;
    }
    backend.reply("statusUpdate", devbackend::ScriptedReply::json({{"status", "1"}}));
    int ourObjects = 0, helloObjects = 0;
    std::vector<Contender> contenders;
    contenders.emplace_back("norvanta", [&]() -> std::optional<double> {
                              testsupport::TempFolder data;
                              if (signedIn)
                                  std::ofstream(data.path() / "defaults.json")
                                      << nlohmann::json{{"RegisterStatus", "Success"}, {"userId", "7"},
                                                        {"languageCode", "de"}}
                                             .dump();
                              std::vector<std::string> arguments{"--json", "--data", data.path().string(),
                                                                 "--backend", backend.hostLink()};
                              arguments.insert(arguments.end(), serviceArguments.begin(), serviceArguments.end());
                              return timeToFirstLine(NORVANTA_EXECUTABLE, arguments, true, &ourObjects, environment);
                          });
    contenders.emplace_back("hello", [&] { return timeToFirstLine(STARTUP_HELLO, {}, true, &helloObjects); });
    contenders.emplace_back("true", [&] { return timeToFirstLine("/bin/true", {}, false); });
    contenders.emplace_back("hello_without_curl",
                            [&] { return timeToFirstLine(STARTUP_HELLO_WITHOUT_CURL, {}, true); });
    race(state, std::move(contenders));
    state.counters["norvanta_shared_objects"] = ourObjects;
    state.counters["hello_shared_objects"] = helloObjects;
}

void BM_StartupToFirstScreen_FreshInstallation(benchmark::State& state) { startup(state, Start::freshInstallation); }
void BM_StartupToFirstScreen_SignedIn(benchmark::State& state) { startup(state, Start::signedIn); }
void BM_StartupToFirstScreen_SignedInOnRealtimeService(benchmark::State& state) {
    startup(state, Start::signedInOnService);
}

}  // namespace

BENCHMARK(BM_StartupToFirstScreen_FreshInstallation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_StartupToFirstScreen_SignedIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_StartupToFirstScreen_SignedInOnRealtimeService)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

NORVANTA_BENCHMARK_MAIN();
