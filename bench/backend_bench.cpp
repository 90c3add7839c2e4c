// The back-end client against a plain libcurl loop, on the same loopback server in the same
// run: 1,000 sequential e-mail logins through LoginDataManager (request, reply decoding,
// stored user, realtime side effects on the main loop) and the same 1,000 POSTs made with one
// reused curl handle; between them the REST client alone and the URL session alone, which
// show where the time goes. Then an "all_users" reply of 5,000 users decoded into rows.
// Times are wall-clock ("per_login" in seconds); the log is off, as in the executable.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/backend/APIManager.hpp"
#include "app/backend/LoginDataManager.hpp"
#include "app/backend/ZoriZodDataManager.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "support/FakeBackend.hpp"
#include "support/Harness.hpp"

namespace {

using nlohmann::json;
using namespace norvanta;
using testsupport::FakeBackend;
using testsupport::ScriptedReply;

constexpr int kLogins = 1000;
constexpr int kUsers = 5000;

// One server and one data folder for the whole run.
struct World {
    World() {
        platform::foundation::DataFolder::set(folder.path());
        platform::runtime::setConsoleEcho(false);
        platform::runtime::RunLoop::main().bindToCurrentThread();
        backend.start();
        backend.useForApplication();
        json user = {{"user_id", "42"}, {"userToken", "tok-0123456789abcdef"}, {"Name", "Ann"}, {"email", "ann@example.org"},
                     {"gender", "female"}, {"age", "31"}, {"dogs_count", "1"}, {"dog_name", "Rex"}};
        backend.reply("login", ScriptedReply::json({{"status", "1"}, {"message", "Login successfully"},
                                                    {"user_data", json::array({user})}, {"is_new_account", 0}}));
        json rows = json::array();
        for (int i = 0; i < kUsers; ++i)
            rows.push_back({{"user_id", std::to_string(100 + i)}, {"Name", "User " + std::to_string(i)},
                            {"email", "u" + std::to_string(i) + "@example.org"}, {"Image", "http://127.0.0.1/p.png"},
                            {"age", "30"}, {"gender", i % 2 ? "male" : "female"}, {"dogs_count", "0"},
                            {"dog_name", "Dog"}, {"dogInfo", ""}, {"about", "Walks every morning in the park"},
                            {"status", "Online"}, {"favourite", "0"}, {"distance", "3.2"}});
        backend.reply("all_users", ScriptedReply::json({{"status", "1"}, {"data", rows}}));
    }
    testsupport::TempFolder folder;
    FakeBackend backend;
};

World& world() {
    static World w;
    return w;
}

// Waits for one completion from another queue.
class Latch {
public:
    void open() {
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
        done_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

void BM_LoginDataManager(benchmark::State& state) {
    world();
    LoginDataManager manager;
    Latch latch;
    auto& loop = platform::runtime::RunLoop::main();
    for (auto _ : state) {
        for (int i = 0; i < kLogins; ++i) {
            bool ok = false;
            manager.login("ann@example.org", "pw-0123", [&](const ResultTuple& result) {
                ok = result.success;
                latch.open();
            });
            latch.wait();
            loop.runUntilIdle();  // the realtime read and the notification check it started
            if (!ok) state.SkipWithError("login failed");
        }
    }
    state.counters["per_login"] =
        benchmark::Counter(kLogins, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The REST client alone: request, reply decoding, the hop to the session's queue.
void BM_APIManagerOnly(benchmark::State& state) {
    world();
    Latch latch;
    json params = {{"email", "ann@example.org"}, {"password", "pw-0123"}};
    for (auto _ : state) {
        for (int i = 0; i < kLogins; ++i) {
            APIManager().apiCall(
                ApiHTTPMethod::POST, API::login, params, [&](const json&) { latch.open(); },
                [&](const std::map<std::string, std::string>&) {
                    state.SkipWithError("request failed");
                    latch.open();
                });
            latch.wait();
        }
    }
    state.counters["per_login"] =
        benchmark::Counter(kLogins, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The URL session alone: the same POST, its completion on the session's queue.
void BM_URLSessionOnly(benchmark::State& state) {
    using namespace platform::foundation;
    std::string body = json{{"email", "ann@example.org"}, {"password", "pw-0123"}}.dump(2);
    URLRequest request(world().backend.baseLink() + "login");
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.httpBody = Bytes(body.begin(), body.end());
    URLSession session(URLSessionConfiguration::defaultConfiguration());
    Latch latch;
    for (auto _ : state) {
        for (int i = 0; i < kLogins; ++i) {
            session.dataTask(request, [&](std::optional<Bytes> data, auto, auto) {
                if (!data) state.SkipWithError("request failed");
                latch.open();
            })->resume();
            latch.wait();
        }
    }
    state.counters["per_login"] =
        benchmark::Counter(kLogins, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void BM_PlainCurlLoop(benchmark::State& state) {
    std::string link = world().backend.baseLink() + "login";
    std::string body = json{{"email", "ann@example.org"}, {"password", "pw-0123"}}.dump(2);
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, link.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    for (auto _ : state) {
        for (int i = 0; i < kLogins; ++i) {
            reply.clear();
            if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("request failed");
            benchmark::DoNotOptimize(reply.data());
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    state.counters["per_login"] =
        benchmark::Counter(kLogins, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AllUsers5000IntoRows(benchmark::State& state) {
    world();
    ZoriZodDataManager manager;
    Latch latch;
    auto& loop = platform::runtime::RunLoop::main();
    for (auto _ : state) {
        manager.fetchallUsers("42", "", [&](bool, const std::string&) { latch.open(); });
        latch.wait();
        loop.runUntilIdle();  // the rows are handed over on main
        if (manager.userData().size() != kUsers) state.SkipWithError("rows missing");
    }
}

// The same reply fetched with plain curl and parsed, for scale.
void BM_AllUsers5000PlainCurlAndParse(benchmark::State& state) {
    std::string link = world().backend.baseLink() + "all_users/42";
    CURL* curl = curl_easy_init();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, link.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{\"filter\":\"\"}");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    for (auto _ : state) {
        reply.clear();
        if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("request failed");
        auto parsed = json::parse(reply);
        benchmark::DoNotOptimize(parsed.size());
    }
    curl_easy_cleanup(curl);
}

}  // namespace

BENCHMARK(BM_LoginDataManager)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_APIManagerOnly)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_URLSessionOnly)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainCurlLoop)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AllUsers5000IntoRows)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AllUsers5000PlainCurlAndParse)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
