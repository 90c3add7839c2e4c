#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "devbackend/FakeBackend.hpp"
#include "support/Harness.hpp"

using namespace platform::foundation;
using devbackend::FakeBackend;
using devbackend::ScriptedReply;

namespace {

// What one completion saw; counts calls so a second one shows.
struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
    bool onSessionQueue = false;
    bool onMain = false;
    std::optional<Bytes> data;
    std::optional<HTTPURLResponse> response;
    std::optional<URLError> error;

    URLSession::Completion completion(URLSession& session) {
        return [this, &session](std::optional<Bytes> d, std::optional<HTTPURLResponse> r, std::optional<URLError> e) {
            std::lock_guard lock(mutex);
            ++calls;
            onSessionQueue = session.delegateQueue().isCurrent();
            onMain = platform::runtime::isMainThread();
            data = std::move(d);
            response = std::move(r);
            error = std::move(e);
            done.notify_all();
        };
    }
    bool wait(double seconds = 30) {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return calls > 0; });
    }
    std::string text() {
        std::lock_guard lock(mutex);
        return data ? std::string(data->begin(), data->end()) : "";
    }
};

URLRequest post(const std::string& link, const std::string& body) {
    URLRequest request(link);
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.httpBody = Bytes(body.begin(), body.end());
    return request;
}

// A port on loopback that nothing listens on.
int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class URLSessionTest : public testsupport::Harness {
protected:
    void SetUp() override { ASSERT_TRUE(backend.start()); }
    FakeBackend backend;
};

}  // namespace

TEST_F(URLSessionTest, PostsTheRequestAndCompletesOnceOnItsOwnQueue) {
    // A type the server compresses: the session asks for compressed replies and unpacks them.
    backend.reply("echo", ScriptedReply::text(R"({"status":"1"})", 201, "application/json"));
    URLSession session(URLSessionConfiguration::defaultConfiguration());
    Outcome outcome;
    auto request = post(backend.baseLink() + "echo/7", R"({"a":1})");
    request.setValue("yes", "X-Probe");
    session.dataTask(request, outcome.completion(session))->resume();

    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(session.waitUntilTasksFinished(30));
    session.delegateQueue().waitUntilIdle();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onSessionQueue);
    EXPECT_FALSE(outcome.onMain);
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->description();
    EXPECT_EQ(outcome.response->statusCode, 201);
    EXPECT_EQ(outcome.response->value("content-type"), "application/json");
    EXPECT_TRUE(outcome.response->value("Content-Encoding").has_value());
    EXPECT_EQ(outcome.text(), R"({"status":"1"})");

    auto recorded = backend.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, "POST");
    EXPECT_EQ(recorded[0].endpoint, "echo");
    EXPECT_EQ(recorded[0].rest, "7");
    EXPECT_EQ(recorded[0].body, R"({"a":1})");
    EXPECT_EQ(recorded[0].header("Content-Type"), "application/json");
    EXPECT_EQ(recorded[0].header("X-Probe"), "yes");
    EXPECT_FALSE(recorded[0].header("Expect").has_value());
}

TEST_F(URLSessionTest, AnErrorStatusIsAReplyNotATransportError) {
    backend.reply("boom", ScriptedReply::text("<html>oops</html>", 500, "text/html"));
    URLSession session(URLSessionConfiguration::defaultConfiguration());
    Outcome outcome;
    session.dataTask(post(backend.baseLink() + "boom", "{}"), outcome.completion(session))->resume();
    ASSERT_TRUE(outcome.wait());
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_EQ(outcome.response->statusCode, 500);
    EXPECT_EQ(outcome.text(), "<html>oops</html>");
}

TEST_F(URLSessionTest, EveryTransportFailureCompletesOnceWithAnErrorAndNoData) {
    backend.reply("slow", ScriptedReply::hanging());
    backend.reply("drop", [] {
        auto r = ScriptedReply::json({{"status", "1"}});
        r.dropConnection = true;
        return r;
    }());
    struct Case {
        std::string name;
        std::string link;
        URLError::Code code;
        double timeout = 0;  // the request's own; else the session's 30 seconds
    };
    const std::vector<Case> cases = {
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/x", URLError::Code::cannotConnectToHost},
        {"time-out", backend.baseLink() + "slow", URLError::Code::timedOut, 0.3},
        {"dropped", backend.baseLink() + "drop", URLError::Code::networkConnectionLost},
        {"bad link", "http://127.0.0.1:1/a b\n", URLError::Code::badURL},
        {"not the web", "file:///etc/passwd", URLError::Code::unsupportedURL},
    };
    URLSession session(URLSessionConfiguration::defaultConfiguration());
    std::vector<std::unique_ptr<Outcome>> outcomes;
    for (const auto& c : cases) {
        outcomes.push_back(std::make_unique<Outcome>());
        auto request = post(c.link, "{}");
        request.timeoutInterval = c.timeout;
        session.dataTask(request, outcomes.back()->completion(session))->resume();
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto& outcome = *outcomes[i];
        ASSERT_TRUE(outcome.wait());
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->code, cases[i].code) << outcome.error->description();
        EXPECT_FALSE(outcome.data.has_value());
        EXPECT_FALSE(outcome.response.has_value());
        EXPECT_TRUE(outcome.onSessionQueue);
    }
    ASSERT_TRUE(session.waitUntilTasksFinished(30));
    session.delegateQueue().waitUntilIdle();
    for (auto& outcome : outcomes) EXPECT_EQ(outcome->calls, 1);
}

TEST_F(URLSessionTest, TheDeploymentSettingSetsTheDefaultTimeOut) {
    EXPECT_EQ(URLSessionConfiguration::defaultConfiguration().timeoutIntervalForRequest, 30);
    DeploymentSettings::current().set("requestTimeoutSeconds", "0.25");
    EXPECT_EQ(URLSessionConfiguration::defaultConfiguration().timeoutIntervalForRequest, 0.25);
    DeploymentSettings::current().set("requestTimeoutSeconds", "soon");
    EXPECT_EQ(URLSessionConfiguration::defaultConfiguration().timeoutIntervalForRequest, 30);
    // Any number a setting names works: one beyond what the transfer's milliseconds hold too.
    DeploymentSettings::current().set("requestTimeoutSeconds", "1e300");
    backend.reply("ping", ScriptedReply::json({{"status", "1"}}));
    URLSession session(URLSessionConfiguration::defaultConfiguration());
    Outcome outcome;
    session.dataTask(post(backend.baseLink() + "ping", "{}"), outcome.completion(session))->resume();
    EXPECT_TRUE(outcome.wait());
    EXPECT_FALSE(outcome.error.has_value());
    DeploymentSettings::current().set("requestTimeoutSeconds", "30");  // for the tests after this one
}

TEST_F(URLSessionTest, ReusesOneConnectionUnlessTheConfigurationForbidsIt) {
    backend.reply("ping", ScriptedReply::json({{"status", "1"}}));
    auto portsUsed = [&](URLSessionConfiguration configuration) {
        URLSession session(configuration);
        std::size_t before = backend.requestCount();
        for (int i = 0; i < 4; ++i) {
            Outcome outcome;
            session.dataTask(post(backend.baseLink() + "ping", "{}"), outcome.completion(session))->resume();
            EXPECT_TRUE(outcome.wait());
        }
        std::set<int> ports;
        auto all = backend.requests();
        for (std::size_t i = before; i < all.size(); ++i) ports.insert(all[i].remotePort);
        return ports.size();
    };
    EXPECT_EQ(portsUsed(URLSessionConfiguration::defaultConfiguration()), 1u);
    auto fresh = URLSessionConfiguration::defaultConfiguration();
    fresh.reusesConnections = false;
    EXPECT_EQ(portsUsed(fresh), 4u);
}

TEST_F(URLSessionTest, ABackgroundTaskIsSentAndNeverCallsBack) {
    backend.reply("statusUpdate", ScriptedReply::json({{"status", "1"}}));
    URLSession session(URLSessionConfiguration::background("com.example.test"));
    EXPECT_TRUE(session.configuration().isBackground());
    session.dataTask(post(backend.baseLink() + "statusUpdate", R"({"status":"Offline"})"))->resume();
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_EQ(backend.requests()[0].body, R"({"status":"Offline"})");
    EXPECT_TRUE(session.waitUntilTasksFinished(30));
}

TEST_F(URLSessionTest, ABackgroundSessionLetsItsTransfersFinishWhenItGoes) {
    backend.reply("statusUpdate", [] {
        auto r = ScriptedReply::json({{"status", "1"}});
        r.delaySeconds = 0.2;
        return r;
    }());
    {
        URLSession session(URLSessionConfiguration::background("com.example.test"));
        session.dataTask(post(backend.baseLink() + "statusUpdate", "{}"))->resume();
    }
    EXPECT_EQ(backend.requestCount(), 1u);
}

TEST_F(URLSessionTest, CancelledDroppedAndOrphanedTasksStillCompleteOnce) {
    backend.reply("slow", ScriptedReply::hanging());
    Outcome cancelled, dropped, orphaned, cancelledBeforeResume;
    {
        URLSession session(URLSessionConfiguration::defaultConfiguration());
        auto task = session.dataTask(post(backend.baseLink() + "slow", "{}"), cancelled.completion(session));
        task->resume();
        ASSERT_TRUE(backend.waitForRequests(1));
        task->cancel();
        ASSERT_TRUE(cancelled.wait());
        task->cancel();

        // Made but never resumed, then let go.
        session.dataTask(post(backend.baseLink() + "slow", "{}"), dropped.completion(session));
        ASSERT_TRUE(dropped.wait());

        auto early = session.dataTask(post(backend.baseLink() + "slow", "{}"), cancelledBeforeResume.completion(session));
        early->cancel();
        early->resume();
        ASSERT_TRUE(cancelledBeforeResume.wait());

        session.dataTask(post(backend.baseLink() + "slow", "{}"), orphaned.completion(session))->resume();
        ASSERT_TRUE(backend.waitForRequests(2));
    }  // the session goes with a task in flight
    for (auto* outcome : {&cancelled, &dropped, &orphaned, &cancelledBeforeResume}) {
        ASSERT_TRUE(outcome->wait());
        EXPECT_EQ(outcome->calls, 1);
        ASSERT_TRUE(outcome->error.has_value());
        EXPECT_EQ(outcome->error->code, URLError::Code::cancelled);
    }
    EXPECT_EQ(backend.requestCount(), 2u);
}

TEST_F(URLSessionTest, ManyThreadsManyTasksEachCompletesExactlyOnce) {
    backend.reply("ping", ScriptedReply::json({{"status", "1"}}));
    URLSession session(URLSessionConfiguration::defaultConfiguration());
    constexpr int kThreads = 4, kEach = 25;
    std::atomic<int> calls{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto body = std::to_string(t * 100 + i);
                session.dataTask(post(backend.baseLink() + "ping", body),
                                 [&](std::optional<Bytes> data, std::optional<HTTPURLResponse>, std::optional<URLError> error) {
                                     if (error || !data) ++failures;
                                     ++calls;
                                 })
                    ->resume();
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(session.waitUntilTasksFinished(30));
    session.delegateQueue().waitUntilIdle();
    EXPECT_EQ(calls.load(), kThreads * kEach);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(backend.requestCount(), static_cast<std::size_t>(kThreads * kEach));
}

// A request leaves from the thread that resumes it, while the session's thread sleeps waiting
// for replies: each reply must still be heard, whether the request follows the last reply at
// once, after the session's thread has gone back to sleep, or from inside a completion (on the
// session's thread itself).
TEST_F(URLSessionTest, RequestsFollowingAReplyAreAnsweredFromWhicheverThreadTheyLeave) {
    backend.reply("ping", ScriptedReply::json({{"status", "1"}}));
    URLSession session(URLSessionConfiguration::defaultConfiguration());
    constexpr int kRounds = 60;
    const auto started = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::condition_variable changed;
    int completed = 0, failures = 0;
    auto count = [&](std::optional<Bytes> data, std::optional<HTTPURLResponse>, std::optional<URLError> error) {
        std::lock_guard lock(mutex);
        if (error || !data) ++failures;
        ++completed;
        changed.notify_all();
    };
    for (int i = 0; i < kRounds; ++i) {
        // The next request follows the reply at once, after a pause, or from inside the
        // completion itself.
        if (i % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (i % 3 == 2) {
            session.dataTask(post(backend.baseLink() + "ping", "outer"),
                             [&](std::optional<Bytes> data, std::optional<HTTPURLResponse> response,
                                 std::optional<URLError> error) {
                                 session.dataTask(post(backend.baseLink() + "ping", "inner"), count)->resume();
                                 count(std::move(data), std::move(response), std::move(error));
                             })
                ->resume();
        } else {
            session.dataTask(post(backend.baseLink() + "ping", std::to_string(i)), count)->resume();
        }
        const int expected = i + 1 + (i + 1) / 3;  // every third round adds an inner request
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return completed >= expected; }))
            << "round " << i << ": " << completed << " of " << expected << " completed";
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return completed == kRounds + kRounds / 3; }));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(backend.requestCount(), static_cast<std::size_t>(kRounds + kRounds / 3));
    // A reply the session's thread failed to wait for is still read, but only when its wait
    // gives up after a second. The rounds take a fraction of a second even on a loaded machine;
    // a third of them each waiting a second would take more than twenty.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 20.0);
}

// A small body leaves from the thread that resumes the task, an upload's from the session's
// thread: either way it arrives whole, one request after another on the same session.
TEST_F(URLSessionTest, BodiesOfEverySizeArriveWhole) {
    backend.reply("upload", ScriptedReply::json({{"status", "1"}}));
    URLSession session(URLSessionConfiguration::defaultConfiguration());
    const std::vector<std::size_t> sizes = {0, 1000, 64 * 1024, 64 * 1024 + 1, 3 << 20, 10};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string body(size, ' ');
        for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        Outcome outcome;
        session.dataTask(post(backend.baseLink() + "upload", body), outcome.completion(session))->resume();
        ASSERT_TRUE(outcome.wait());
        session.delegateQueue().waitUntilIdle();  // the completion has let go of `outcome`
        ASSERT_FALSE(outcome.error.has_value()) << outcome.error->description();
        EXPECT_EQ(outcome.response->statusCode, 200);
        auto recorded = backend.requests();
        ASSERT_FALSE(recorded.empty());
        EXPECT_TRUE(recorded.back().body == body) << "arrived " << recorded.back().body.size() << " bytes";
    }
    EXPECT_EQ(backend.requestCount(), sizes.size());
}

TEST_F(URLSessionTest, AReplyLargerThanTheCapFailsAsATransportError) {
    EXPECT_EQ(URLSessionConfiguration::defaultConfiguration().maxReplyBytes, 64u << 20);
    DeploymentSettings::current().set("maxReplyBytes", "1000");
    URLSession session(URLSessionConfiguration::defaultConfiguration());
    EXPECT_EQ(session.configuration().maxReplyBytes, 1000u);
    backend.reply("fits", ScriptedReply::text(std::string(1000, 'a')));
    backend.reply("declared", ScriptedReply::text(std::string(1001, 'a')));
    // Compressed on the wire, past the cap once unpacked (the length is not known up front).
    backend.reply("unpacked", ScriptedReply::text(std::string(200000, 'a'), 200, "application/json"));
    struct Case {
        const char* endpoint;
        bool fails;
    };
    for (const Case& c : {Case{"fits", false}, Case{"declared", true}, Case{"unpacked", true}}) {
        Outcome outcome;
        session.dataTask(post(backend.baseLink() + c.endpoint, "{}"), outcome.completion(session))->resume();
        ASSERT_TRUE(outcome.wait()) << c.endpoint;
        if (!c.fails) {
            EXPECT_FALSE(outcome.error.has_value()) << c.endpoint;
            EXPECT_EQ(outcome.text().size(), 1000u);
            continue;
        }
        ASSERT_TRUE(outcome.error.has_value()) << c.endpoint;
        EXPECT_EQ(outcome.error->code, URLError::Code::dataLengthExceedsMaximum) << c.endpoint;
        EXPECT_FALSE(outcome.data.has_value());
    }
    ASSERT_TRUE(backend.requests("unpacked").size() == 1);
    DeploymentSettings::current().set("maxReplyBytes", "-5");
    EXPECT_EQ(URLSessionConfiguration::defaultConfiguration().maxReplyBytes, 64u << 20);
}

// The session goes inside a completion, on its own thread: its engine and queue end there,
// and the thread must not touch them afterwards (AddressSanitizer shows it if it does).
TEST_F(URLSessionTest, ASessionCanGoInsideItsOwnCompletion) {
    backend.reply("ping", ScriptedReply::json({{"status", "1"}}));
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
    auto session = std::make_unique<URLSession>(URLSessionConfiguration::defaultConfiguration());
    std::promise<void> resumed;
    session
        ->dataTask(post(backend.baseLink() + "ping", "{}"),
                   [&, ready = resumed.get_future().share()](std::optional<Bytes>, std::optional<HTTPURLResponse>,
                                                             std::optional<URLError>) {
                       ready.wait();
                       session.reset();  // the last owner of the engine
                       std::lock_guard lock(mutex);
                       ++calls;
                       done.notify_all();
                   })
        ->resume();
    resumed.set_value();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(session, nullptr);
}

// A process may set the library up after its first screen, with the threads of its queues
// held until then: tasks given before wait, a cancelled one and those of a session that goes
// still end once, and the rest go out after the set-up, handed to libcurl in the order they
// were given (on separate connections, so they may reach the server in either order). (The
// library is set up once per process: in a process of its own, as ctest runs each case, this
// takes the deferred way; after other cases the usual one, with the same outcome.)
TEST_F(URLSessionTest, TasksGivenBeforeADeferredSetUpGoOutAfterItEachCompletingOnce) {
    backend.reply("first", ScriptedReply::json({{"status", "1"}}));
    backend.reply("second", ScriptedReply::json({{"status", "2"}}));
    backend.reply("slow", ScriptedReply::hanging());
    URLSession::deferLibrarySetUp();
    platform::runtime::SerialQueue::holdNewThreads();
    Outcome first, second, cancelled, orphaned;
    {
        URLSession gone(URLSessionConfiguration::defaultConfiguration());
        gone.dataTask(post(backend.baseLink() + "slow", "{}"), orphaned.completion(gone))->resume();
    }
    URLSession session(URLSessionConfiguration::defaultConfiguration());
    session.dataTask(post(backend.baseLink() + "first", "{}"), first.completion(session))->resume();
    auto task = session.dataTask(post(backend.baseLink() + "slow", "{}"), cancelled.completion(session));
    task->resume();
    task->cancel();
    session.dataTask(post(backend.baseLink() + "second", "{}"), second.completion(session))->resume();

    platform::runtime::SerialQueue::startHeldThreads();
    ASSERT_TRUE(cancelled.wait());  // before the set-up too
    URLSession::setUpLibrary();
    for (auto* outcome : {&first, &second, &cancelled, &orphaned}) {
        ASSERT_TRUE(outcome->wait());
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->onSessionQueue);
    }
    EXPECT_EQ(cancelled.error->code, URLError::Code::cancelled);
    EXPECT_EQ(orphaned.error->code, URLError::Code::cancelled);
    EXPECT_EQ(first.text(), R"({"status":"1"})");
    EXPECT_EQ(second.text(), R"({"status":"2"})");
    std::multiset<std::string> sent;
    for (const auto& request : backend.requests())
        if (request.endpoint != "slow") sent.insert(request.endpoint);
    EXPECT_EQ(sent, (std::multiset<std::string>{"first", "second"}));
}
