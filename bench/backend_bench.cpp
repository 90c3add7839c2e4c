// The back-end client against a plain libcurl loop, on the same loopback server in the same
// run. The goal's figure: batches of e-mail logins through LoginDataManager (request, reply
// decoding, stored user, realtime side effects on the main loop, the result handed to the main
// queue as the login screen does) in turn with batches of the same POSTs made with one reused
// curl handle (ours first, then the anchor first, ...), so both see the same machine load;
// the ratio is the median of the batch-by-batch ratios, with the lowest and highest beside it,
// for wall time and for the process's CPU time (which includes the loopback server's, the
// same work for both sides). Then the REST client alone and the URL session alone, which show
// where the time goes, and an "all_users" reply of 5,000 users decoded into rows.
// Times are wall-clock ("per_login" in seconds); the log is off, as in the executable.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "InterleavedSides.hpp"
#include "app/backend/APIManager.hpp"
#include "app/backend/LoginDataManager.hpp"
#include "app/backend/ZoriZodDataManager.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/runtime/DispatchQueue.hpp"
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

// Voluntary context switches of the whole process: each is a thread going to sleep, to be
// woken by another; unlike time, the count hardly depends on the machine's load.
double processSleeps() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_nvcsw);
}

using benchsupport::Side;

constexpr int kBatch = 100;  // logins per side and turn

// A plain libcurl loop: the same POST with one reused handle.
class PlainCurlLogins {
public:
    PlainCurlLogins() : link_(world().backend.baseLink() + "login") {
        body_ = json{{"email", "ann@example.org"}, {"password", "pw-0123"}}.dump(2);
        headers_ = curl_slist_append(nullptr, "Content-Type: application/json");
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(curl_, CURLOPT_URL, link_.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.c_str());
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply_);
    }
    ~PlainCurlLogins() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    PlainCurlLogins(const PlainCurlLogins&) = delete;
    PlainCurlLogins& operator=(const PlainCurlLogins&) = delete;

    bool batch(int count) {
        for (int i = 0; i < count; ++i) {
            reply_.clear();
            if (curl_easy_perform(curl_) != CURLE_OK) return false;
            benchmark::DoNotOptimize(reply_.data());
        }
        return true;
    }

private:
    std::string link_, body_, reply_;
    CURL* curl_ = curl_easy_init();
    curl_slist* headers_ = nullptr;
};

// Logins through LoginDataManager as the login screen makes them: the result hops to the main
// queue, and the main loop runs until it is there (then what the login started on main).
bool managerLogins(LoginDataManager& manager, int count) {
    auto& loop = platform::runtime::RunLoop::main();
    for (int i = 0; i < count; ++i) {
        bool done = false, ok = false;
        manager.login("ann@example.org", "pw-0123", [&](const ResultTuple& result) {
            platform::runtime::DispatchQueue::main().async([&, success = result.success] {
                ok = success;
                done = true;
            });
        });
        if (!loop.runUntil([&] { return done; }, 30) || !ok) return false;
        loop.runUntilIdle();  // the realtime read and the notification check it started
    }
    return true;
}

void BM_LoginsVsPlainCurl(benchmark::State& state) {
    world();
    LoginDataManager manager;
    PlainCurlLogins plain;
    Side ours([&] { return managerLogins(manager, kBatch); }, benchsupport::processCpuSeconds, processSleeps);
    Side anchor([&] { return plain.batch(kBatch); }, benchsupport::processCpuSeconds, processSleeps);
    if (!benchsupport::interleave(state, ours, anchor)) return;
    benchsupport::report(state, ours, anchor, 1e6 / kBatch, "us");  // a batch's seconds to µs per login
    state.counters["ours_sleeps"] = benchsupport::median(ours.counts) / kBatch;
    state.counters["anchor_sleeps"] = benchsupport::median(anchor.counts) / kBatch;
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

BENCHMARK(BM_LoginsVsPlainCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_APIManagerOnly)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_URLSessionOnly)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AllUsers5000IntoRows)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AllUsers5000PlainCurlAndParse)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
