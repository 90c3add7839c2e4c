// The back-end client against plain libcurl, on the same loopback server in the same run.
// Every comparison runs its two sides in turn (InterleavedSides.hpp), so both see the same
// machine load; ratios are medians of the pair-by-pair ratios, with the lowest and highest
// pair beside them, for wall time and for the process's CPU time (which includes the
// loopback server's, the same work for both sides).
// - Logins: batches of e-mail logins through LoginDataManager (request, reply decoding,
//   stored user, realtime side effects on the main loop, the result handed to the main queue
//   as the login screen does) against batches of the same POSTs made with one reused curl
//   handle. The URL session alone and the REST client alone against the same loop show where
//   the time goes.
// - "all_users" with 5,000 users: fetched and made into rows on main, against a plain curl
//   fetch and parse; and the memory the fetch leaves behind (the rows, and nothing else).
// The log is off, as in the executable. `--busy N` keeps N cores busy (BenchMain.hpp).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchMain.hpp"
#include "InterleavedSides.hpp"
#include "app/backend/APIManager.hpp"
#include "app/backend/LoginDataManager.hpp"
#include "app/backend/ZoriZodDataManager.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "devbackend/FakeBackend.hpp"
#include "support/Harness.hpp"

namespace {

using nlohmann::json;
using namespace norvanta;
using devbackend::FakeBackend;
using devbackend::ScriptedReply;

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

void reportLogins(benchmark::State& state, const Side& ours, const Side& anchor) {
    benchsupport::report(state, ours, anchor, 1e6 / kBatch, "us");  // a batch's seconds to µs per login
    state.counters["ours_sleeps"] = benchsupport::median(ours.counts) / kBatch;
    state.counters["anchor_sleeps"] = benchsupport::median(anchor.counts) / kBatch;
}

void BM_LoginsVsPlainCurl(benchmark::State& state) {
    world();
    LoginDataManager manager;
    PlainCurlLogins plain;
    Side ours([&] { return managerLogins(manager, kBatch); }, benchsupport::processCpuSeconds, processSleeps);
    Side anchor([&] { return plain.batch(kBatch); }, benchsupport::processCpuSeconds, processSleeps);
    if (benchsupport::interleave(state, ours, anchor)) reportLogins(state, ours, anchor);
}

// The REST client alone: request, reply decoding, the completion on the session's queue,
// where the caller's thread waits for it.
bool apiManagerLogins(Latch& latch, int count) {
    static const json params = {{"email", "ann@example.org"}, {"password", "pw-0123"}};
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        APIManager().apiCall(
            ApiHTTPMethod::POST, API::login, params, [&](const json&) { latch.open(); },
            [&](const std::map<std::string, std::string>&) {
                ok = false;
                latch.open();
            });
        latch.wait();
    }
    return ok;
}

// The URL session alone: the same POST, its completion on the session's queue.
class SessionLogins {
public:
    SessionLogins() : request_(world().backend.baseLink() + "login") {
        using namespace platform::foundation;
        std::string body = json{{"email", "ann@example.org"}, {"password", "pw-0123"}}.dump(2);
        request_.httpMethod = "POST";
        request_.setValue("application/json", "Content-Type");
        request_.httpBody = Bytes(body.begin(), body.end());
    }
    bool batch(int count) {
        bool ok = true;
        for (int i = 0; i < count; ++i) {
            session_.dataTask(request_, [&](std::optional<platform::foundation::Bytes> data, auto, auto) {
                ok = ok && data.has_value();
                latch_.open();
            })->resume();
            latch_.wait();
        }
        return ok;
    }

private:
    platform::foundation::URLRequest request_;
    platform::foundation::URLSession session_{platform::foundation::URLSessionConfiguration::defaultConfiguration()};
    Latch latch_;
};

void BM_URLSessionVsPlainCurl(benchmark::State& state) {
    world();
    SessionLogins session;
    PlainCurlLogins plain;
    Side ours([&] { return session.batch(kBatch); }, benchsupport::processCpuSeconds, processSleeps);
    Side anchor([&] { return plain.batch(kBatch); }, benchsupport::processCpuSeconds, processSleeps);
    if (benchsupport::interleave(state, ours, anchor)) reportLogins(state, ours, anchor);
}

void BM_APIManagerVsPlainCurl(benchmark::State& state) {
    world();
    Latch latch;
    PlainCurlLogins plain;
    Side ours([&] { return apiManagerLogins(latch, kBatch); }, benchsupport::processCpuSeconds, processSleeps);
    Side anchor([&] { return plain.batch(kBatch); }, benchsupport::processCpuSeconds, processSleeps);
    if (benchsupport::interleave(state, ours, anchor)) reportLogins(state, ours, anchor);
}

// "all_users" through ZoriZodDataManager as the nearby grid asks for it: the reply decoded
// into rows, which are handed to main, and main run until it has them.
bool allUsersIntoRows(ZoriZodDataManager& manager) {
    std::atomic<bool> done{false}, ok{false};
    const auto* before = manager.userData().empty() ? nullptr : manager.userData().front().get();
    manager.fetchallUsers("42", "", [&](bool success, const std::string&) {
        ok = success;
        done = true;
    });
    auto& loop = platform::runtime::RunLoop::main();
    const bool arrived = loop.runUntil(
        [&] { return done && manager.userData().size() == kUsers && manager.userData().front().get() != before; }, 30);
    return arrived && ok;
}

// The same reply fetched with one reused curl handle and parsed.
class PlainCurlAllUsers {
public:
    PlainCurlAllUsers() : link_(world().backend.baseLink() + "all_users/42") {
        curl_easy_setopt(curl_, CURLOPT_URL, link_.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, "{\"filter\":\"\"}");
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply_);
    }
    ~PlainCurlAllUsers() { curl_easy_cleanup(curl_); }
    PlainCurlAllUsers(const PlainCurlAllUsers&) = delete;
    PlainCurlAllUsers& operator=(const PlainCurlAllUsers&) = delete;
    bool once() {
        reply_.clear();
        if (curl_easy_perform(curl_) != CURLE_OK) return false;
        auto parsed = json::parse(reply_, nullptr, false);
        return parsed.is_object() && parsed["data"].size() == kUsers;
    }

private:
    std::string link_, reply_;
    CURL* curl_ = curl_easy_init();
};

void BM_AllUsers5000VsPlainCurlAndParse(benchmark::State& state) {
    world();
    ZoriZodDataManager manager;
    PlainCurlAllUsers plain;
    Side ours([&] { return allUsersIntoRows(manager); }, benchsupport::processCpuSeconds);
    Side anchor([&] { return plain.once(); }, benchsupport::processCpuSeconds);
    if (benchsupport::interleave(state, ours, anchor)) benchsupport::report(state, ours, anchor, 1e3, "ms");
}

// What one "all_users" fetch leaves behind once main has the rows: the heap in use (the rows,
// and nothing else once the reply's text and parsed tree are gone) and the resident size (what
// the machine lends the process). Then the rows are let go, and what remains is measured.
double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}
double heapInUse() { return double(mallinfo2().uordblks); }

void BM_AllUsers5000Memory(benchmark::State& state) {
    world();
    double rows = 0, rest = 0, residentGrowth = 0, residentAfterRows = 0;
    for (auto _ : state) {
        malloc_trim(0);  // the set-up's freed memory would otherwise count against the fetch
        const double heap0 = heapInUse(), resident0 = residentBytes();
        auto manager = std::make_unique<ZoriZodDataManager>();
        if (!allUsersIntoRows(*manager)) state.SkipWithError("rows missing");
        // The reply queue lets go of the reply once its completion has returned, just after
        // main has the rows.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::runtime::RunLoop::main().runUntilIdle();
        const double heap1 = heapInUse(), resident1 = residentBytes();
        manager.reset();
        const double heap2 = heapInUse(), resident2 = residentBytes();
        rows = (heap1 - heap2) / 1e6;
        rest = (heap2 - heap0) / 1e6;
        residentGrowth = (resident1 - resident0) / 1e6;
        residentAfterRows = (resident2 - resident0) / 1e6;
    }
    state.counters["rows_MB"] = rows;                  // heap the rows hold
    state.counters["rest_MB"] = rest;                  // heap held beyond the rows
    state.counters["resident_growth_MB"] = residentGrowth;
    state.counters["resident_after_rows_gone_MB"] = residentAfterRows;
    benchsupport::noteLoad(state);
}

}  // namespace

// First: the memory of the process's first fetch, before other benchmarks have grown the heap.
BENCHMARK(BM_AllUsers5000Memory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoginsVsPlainCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_URLSessionVsPlainCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_APIManagerVsPlainCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_AllUsers5000VsPlainCurlAndParse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

NORVANTA_BENCHMARK_MAIN();
