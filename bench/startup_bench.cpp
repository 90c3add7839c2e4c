// Start-up of the whole norvanta process: from spawning it to the first screen printed, with a
// fresh data folder each time (a new installation), and for a signed-in user (the tab
// container, a presence report to a local back end).
#include <chrono>
#include <fstream>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support/ChildProcess.hpp"
#include "support/FakeBackend.hpp"
#include "support/Harness.hpp"

namespace {

void runStartup(benchmark::State& state, bool signedIn) {
    testsupport::FakeBackend backend;
    if (!backend.start()) {
        state.SkipWithError("the fake back end did not start");
        return;
    }
    backend.reply("statusUpdate", testsupport::ScriptedReply::json({{"status", "1"}}));
    for (auto _ : state) {
        testsupport::TempFolder data;
        if (signedIn)
            std::ofstream(data.path() / "defaults.json")
                << nlohmann::json{{"RegisterStatus", "Success"}, {"userId", "7"}, {"languageCode", "de"}}.dump();
        auto begin = std::chrono::steady_clock::now();
        testsupport::ChildProcess app(NORVANTA_EXECUTABLE,
                                      {"--json", "--data", data.path().string(), "--backend", backend.hostLink()});
        auto screen = app.readLine(std::chrono::seconds(10));
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        app.closeInput();
        if (!screen || screen->find("\"screen\"") == std::string::npos) {
            state.SkipWithError("no screen printed");
            break;
        }
        if (app.wait(std::chrono::seconds(10)) != 0) {
            state.SkipWithError("norvanta did not end cleanly");
            break;
        }
    }
}

void BM_StartupToFirstScreen_FreshInstallation(benchmark::State& state) { runStartup(state, false); }
void BM_StartupToFirstScreen_SignedIn(benchmark::State& state) { runStartup(state, true); }

}  // namespace

BENCHMARK(BM_StartupToFirstScreen_FreshInstallation)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StartupToFirstScreen_SignedIn)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
