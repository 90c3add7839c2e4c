// The realtime-database service as run.sh runs it, a separate program keeping its tree in a
// data folder: killed at any moment of a burst of writes, short of disk, started on a folder
// that cannot hold its file or that another service holds. Every write it answered 200 is
// there after a restart.
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "e2e/AppSession.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "support/Harness.hpp"
#include "support/JournalRecord.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND) && defined(NORVANTA_REALTIME)

using nlohmann::json;
using testsupport::TempFolder;

namespace {

namespace fs = std::filesystem;

constexpr const char* kTreeFile = "realtime-database.json";

// Writes from one client, one at a time, until told to stop or a write is not answered 200:
// every fifth a PATCH of one child, the others a PUT of a key of their own. Keeps what was
// acknowledged, as paths below /burst with their values.
class Burst {
public:
    Burst(const e2e::StartedService& service, std::string round)
        : client_(service.link.substr(0, service.link.size() - 1)), auth_("?auth=" + service.secret),
          round_(std::move(round)) {
        client_.set_read_timeout(30, 0);
        thread_ = std::thread([this] { run(); });
    }
    ~Burst() { stop(); }

    // Waits until `count` writes were acknowledged (and `also` holds); false when the burst
    // ended first or a minute passed.
    bool waitFor(std::size_t count, const std::function<bool()>& also = [] { return true; }) {
        std::unique_lock lock(mutex_);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(acknowledged_.size() >= count && also())) {
            if (ended_ || std::chrono::steady_clock::now() >= deadline) return false;
            changed_.wait_for(lock, std::chrono::milliseconds(10));  // `also` may look at files
        }
        return true;
    }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::map<std::string, json> acknowledged() {
        std::lock_guard lock(mutex_);
        return acknowledged_;
    }
    // The first answer that was not 200, if any: status and body.
    std::optional<std::pair<int, std::string>> refusal() {
        std::lock_guard lock(mutex_);
        return refusal_;
    }
    void useValue(std::string value) { value_ = std::move(value); }

private:
    void run() {
        for (int i = 0; !stopping_ && i < 100000; ++i) {
            std::string key = "k" + std::to_string(i);
            json value = value_.empty() ? json(i) : json(value_ + std::to_string(i));
            const bool patch = i % 5 == 4;
            const std::string at = "/burst/" + round_ + (patch ? "/patched" : "/" + key) + ".json" + auth_;
            httplib::Result result = patch ? client_.Patch(at, json{{key, value}}.dump(), "application/json")
                                           : client_.Put(at, value.dump(), "application/json");
            std::lock_guard lock(mutex_);
            if (!result || result->status != 200) {
                if (result) refusal_ = std::make_pair(result->status, result->body);
                break;
            }
            acknowledged_[round_ + (patch ? "/patched/" : "/") + key] = value;
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    httplib::Client client_;
    const std::string auth_;
    const std::string round_;
    std::string value_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, json> acknowledged_;
    std::optional<std::pair<int, std::string>> refusal_;
    bool ended_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class RealtimeDurabilityTest : public ::testing::Test {
protected:
    // The tree below /burst as a restarted service serves it.
    static json burstTree(const e2e::StartedService& service) {
        httplib::Client client(service.link.substr(0, service.link.size() - 1));
        auto result = client.Get("/burst.json?auth=" + service.secret);
        if (!result || result->status != 200) return json::value_t::discarded;
        return json::parse(result->body, nullptr, false);
    }
    static void expectAllKept(const std::map<std::string, json>& acknowledged, const json& tree) {
        std::size_t missing = 0;
        for (const auto& [path, value] : acknowledged) {
            auto pointer = json::json_pointer("/" + path);
            if (!tree.is_object() || !tree.contains(pointer) || tree[pointer] != value) ++missing;
        }
        EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged writes";
    }
    // The highest journal segment number in the folder (0: none).
    static std::uint64_t lastSegment(const fs::path& folder) {
        std::uint64_t last = 0;
        std::error_code ec;
        const std::string prefix = std::string(kTreeFile) + ".journal.";
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            auto name = it->path().filename().string();
            if (name.rfind(prefix, 0) == 0)
                last = std::max<std::uint64_t>(last, std::stoull(name.substr(prefix.size())));
        }
        return last;
    }
    static void endWith(e2e::StartedService& service, int signal) {
        ::kill(service.process->pid(), signal);
        ASSERT_TRUE(service.process->wait(std::chrono::seconds(60)));
    }

    TempFolder data_;
};

TEST_F(RealtimeDurabilityTest, KilledAtAnyMomentOfABurstItKeepsEveryWriteItAcknowledged) {
    auto folder = data_.path() / "realtime";
    std::map<std::string, json> acknowledged;
    struct Round {
        const char* name;
        std::size_t killAfter;  // acknowledged writes
        bool afterCompaction;   // and once the tree file has taken the journal in since the start
    };
    for (const Round& round : {Round{"r1", 1, false}, Round{"r2", 300, false}, Round{"r3", 50, true}}) {
        SCOPED_TRACE(round.name);
        auto service = e2e::startRealtime(folder);
        ASSERT_FALSE(service.link.empty()) << service.process->errorOutput();
        const std::uint64_t segmentAtStart = lastSegment(folder);
        {
            Burst burst(service, round.name);
            if (round.afterCompaction) {
                ASSERT_TRUE(burst.waitFor(1, [&] { return lastSegment(folder) > segmentAtStart; }));
                auto sofar = burst.acknowledged().size();
                ASSERT_TRUE(burst.waitFor(sofar + round.killAfter));
            } else {
                ASSERT_TRUE(burst.waitFor(round.killAfter));
            }
            service.process->kill();  // SIGKILL, while the burst goes on
            ASSERT_EQ(service.process->wait(std::chrono::seconds(60)), 128 + SIGKILL);
            burst.stop();
            for (auto& [path, value] : burst.acknowledged()) acknowledged[path] = value;
        }
        auto restarted = e2e::startRealtime(folder);
        ASSERT_FALSE(restarted.link.empty()) << restarted.process->errorOutput();
        expectAllKept(acknowledged, burstTree(restarted));
        endWith(restarted, SIGTERM);
        EXPECT_EQ(restarted.process->wait(), 0) << restarted.process->errorOutput();
    }
}

// Files of the services started while it lives grow no larger than `bytes`: a full disk as the
// service meets it (its write fails), without a filesystem to fill.
class ChildFileSizeLimit {
public:
    explicit ChildFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~ChildFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

TEST_F(RealtimeDurabilityTest, AWriteThatCannotBeKeptIsRefusedAndAFailedFinalSaveIsSaid) {
    auto folder = data_.path() / "realtime";
    // A full disk: the write the journal cannot take is answered with an error, never 200.
    std::map<std::string, json> acknowledged;
    {
        std::optional<e2e::StartedService> service;
        {
            ChildFileSizeLimit full(64 * 1024);
            service = e2e::startRealtime(folder);
        }
        ASSERT_FALSE(service->link.empty()) << service->process->errorOutput();
        Burst burst(*service, "full");
        burst.useValue(std::string(20 * 1024, 'x'));
        ASSERT_FALSE(burst.waitFor(100000)) << "the burst ends at the first write refused";
        acknowledged = burst.acknowledged();
        auto refusal = burst.refusal();
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->first, 507);
        auto body = json::parse(refusal->second, nullptr, false);
        EXPECT_EQ(body.value("code", ""), "storageFailed") << refusal->second;
        EXPECT_NE(body.value("error", "").find("not kept"), std::string::npos) << refusal->second;
        endWith(*service, SIGTERM);
        auto said = service->process->errorOutput();
        EXPECT_NE(said.find("refused"), std::string::npos) << said;
    }
    // The tree file's place taken while the service runs: the writes are in the journal, and
    // the failed save at the end is said, with a status that is not 0.
    {
        auto service = e2e::startRealtime(folder);
        ASSERT_FALSE(service.link.empty()) << service.process->errorOutput();
        fs::rename(folder / kTreeFile, data_.path() / "kept.json");
        fs::create_directories(folder / kTreeFile / "in-the-way");
        Burst burst(service, "blocked");
        ASSERT_TRUE(burst.waitFor(20));
        burst.stop();
        for (auto& [path, value] : burst.acknowledged()) acknowledged[path] = value;
        endWith(service, SIGTERM);
        EXPECT_EQ(service.process->wait(), 1);
        auto said = service.process->errorOutput();
        EXPECT_NE(said.find("could not be written"), std::string::npos) << said;
        EXPECT_NE(said.find("journal keeps every write"), std::string::npos) << said;
    }
    fs::remove_all(folder / kTreeFile);
    fs::rename(data_.path() / "kept.json", folder / kTreeFile);
    auto restarted = e2e::startRealtime(folder);
    ASSERT_FALSE(restarted.link.empty()) << restarted.process->errorOutput();
    expectAllKept(acknowledged, burstTree(restarted));
}

TEST_F(RealtimeDurabilityTest, StartedOnADiskStillFullItServesReadsRefusesWhatItCannotKeepAndLosesNothing) {
    auto folder = data_.path() / "realtime";
    fs::create_directories(folder);
    // A journal left by a service killed on a full disk: ten writes of 10 KB, the fifth damaged.
    json full = json::object();
    json small = json::object();
    std::string segment;
    for (int i = 1; i <= 10; ++i) {
        const std::string key = "k" + std::to_string(i);
        const std::string value(10 * 1024, static_cast<char>('a' + i));
        std::string line =
            testsupport::journalRecord(json::array({json::array({json::array({"full", key}), value})}));
        if (i == 5)
            line[line.size() - 10] = 'z';
        else
            full[key] = value;
        segment += line;
    }
    const fs::path journal = folder / (std::string(kTreeFile) + ".journal.1");
    std::ofstream(journal, std::ios::binary) << segment;
    auto get = [](const e2e::StartedService& service, const std::string& path) {
        httplib::Client client(service.link.substr(0, service.link.size() - 1));
        auto result = client.Get(path + ".json?auth=" + service.secret);
        return result && result->status == 200 ? json::parse(result->body, nullptr, false) : json(json::value_t::discarded);
    };

    // Twice on a disk with no room for the tree (files of 32 KB at most).
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        std::optional<e2e::StartedService> service;
        {
            ChildFileSizeLimit full(32 * 1024);
            service = e2e::startRealtime(folder);
        }
        ASSERT_FALSE(service->link.empty()) << service->process->errorOutput();
        EXPECT_EQ(get(*service, "/full"), full);
        EXPECT_EQ(get(*service, "/small"), small.empty() ? json() : small);
        httplib::Client client(service->link.substr(0, service->link.size() - 1));
        auto refused = client.Put("/big.json?auth=" + service->secret, json(std::string(40 * 1024, 'x')).dump(),
                                  "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 507) << refused->body;
        EXPECT_EQ(json::parse(refused->body, nullptr, false).value("code", ""), "storageFailed") << refused->body;
        auto fits = client.Put("/small/s" + std::to_string(start) + ".json?auth=" + service->secret, "true",
                                "application/json");
        ASSERT_TRUE(fits);
        EXPECT_EQ(fits->status, 200) << "a write the journal has room for is kept";
        small["s" + std::to_string(start)] = true;
        endWith(*service, SIGTERM);
        EXPECT_EQ(service->process->wait(), 1);
        auto said = service->process->errorOutput();
        EXPECT_NE(said.find(journal.string() + ": 1 of 10 records skipped (1 damaged, 0 refused)"), std::string::npos)
            << said;
        EXPECT_NE(said.find("journal keeps every write"), std::string::npos) << said;
        EXPECT_EQ(platform::foundation::readWholeFile(journal), segment) << "kept until the tree is written";
    }
    // With room again: everything answered is there, the journal is taken in, the copy stays.
    auto restarted = e2e::startRealtime(folder);
    ASSERT_FALSE(restarted.link.empty()) << restarted.process->errorOutput();
    EXPECT_EQ(get(restarted, "/full"), full);
    EXPECT_EQ(get(restarted, "/small"), small);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(platform::foundation::readWholeFile(journal.string() + ".corrupt"), segment);
    EXPECT_FALSE(fs::exists(journal.string() + ".corrupt.2"));
}

TEST_F(RealtimeDurabilityTest, AnUnreadableFileIsKeptAsideEachTimeAndAPlaceThatCannotHoldItStopsTheStart) {
    auto folder = data_.path() / "realtime";
    fs::create_directories(folder);
    for (const char* text : {"{not json", "[1, 2"}) {
        std::ofstream(folder / kTreeFile) << text;
        auto service = e2e::startRealtime(folder);
        ASSERT_FALSE(service.link.empty()) << service.process->errorOutput();
        EXPECT_TRUE(burstTree(service).is_null());
        endWith(service, SIGTERM);
    }
    EXPECT_EQ(platform::foundation::readWholeFile(folder / "realtime-database.json.corrupt"), "{not json");
    EXPECT_EQ(platform::foundation::readWholeFile(folder / "realtime-database.json.corrupt.2"), "[1, 2");

    fs::remove(folder / kTreeFile);
    fs::create_directories(folder / kTreeFile / "inside");
    auto service = e2e::startRealtime(folder);
    EXPECT_TRUE(service.link.empty());
    EXPECT_EQ(service.process->wait(std::chrono::seconds(60)), 1);
    auto said = service.process->errorOutput();
    EXPECT_NE(said.find((folder / kTreeFile).string() + " is not a file"), std::string::npos) << said;
}

TEST_F(RealtimeDurabilityTest, ASecondServiceOnTheFolderRefusesToStartAndNamesTheFirst) {
    auto folder = data_.path() / "realtime";
    auto first = e2e::startRealtime(folder);
    ASSERT_FALSE(first.link.empty()) << first.process->errorOutput();
    auto second = e2e::startRealtime(folder);
    EXPECT_TRUE(second.link.empty());
    EXPECT_EQ(second.process->wait(std::chrono::seconds(60)), 1);
    auto said = second.process->errorOutput();
    EXPECT_NE(said.find("in use by another norvanta-realtime (process " + std::to_string(first.process->pid()) + ")"),
              std::string::npos)
        << said;
    Burst burst(first, "first");
    EXPECT_TRUE(burst.waitFor(1)) << "the first one still serves";
}

}  // namespace

#endif
