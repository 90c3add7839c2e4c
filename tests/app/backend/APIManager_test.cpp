/*
 * Checks how API requests are built, sent and answered by pointing the client at a scripted HTTP
 * server and recording the callbacks. A typical test queues a reply under an endpoint name, starts
 * a request, waits on a Calls recorder until a callback arrives, then compares the outcome with
 * what the server received. Success and failure feed the same recorder, so a count of one proves
 * that just one of them ran. Callbacks hold references to local recorders, so a test has to wait
 * for them before it leaves the scope. Links, user paths and multipart bodies are checked without
 * sending anything.
 */
#include <optional>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/backend/APIManager.hpp"
#include "app/backend/Link.hpp"
#include "BackendTestSupport.hpp"
#include "platform/runtime/ConsoleLog.hpp"

using namespace norvanta;
using backendtest::Calls;
using nlohmann::json;
using devbackend::ScriptedReply;

namespace {

// The one callback a request ended in: success with the reply, or failure with its message.
struct Result {
    // On success only reply is filled, on failure only the failure map; the other one stays null
    // or empty.
    bool success = false;
    json reply;
    std::map<std::string, std::string> failure;
};

class APIManagerTest : public backendtest::BackendTest {
protected:
    // Both callbacks write to the fixture's recorder. A test that ends with only() may therefore
    // have one answered request through call(); further ones need a recorder of their own.
    void call(const std::string& path, const json& params) {
        // The manager is a temporary that is gone when apiCall returns, so a reply that arrives
        // later has to reach its callback without it.
        APIManager().apiCall(
            ApiHTTPMethod::POST, path, params, [this](const json& reply) { results({true, reply, {}}); },
            [this](const std::map<std::string, std::string>& failure) { results({false, {}, failure}); });
    }
    Result only() { return backendtest::onlyCall(results); }
    Calls<Result> results;
};

// Dropped connections, refused connections and unreadable bodies all end in this same map, so a
// caller can't tell them apart by the message.
const std::map<std::string, std::string> kFailure = {{"message", "Temporary error occured!"}};

}  // namespace

TEST_F(APIManagerTest, LinksComeFromTheDeploymentSettings) {
    platform::foundation::DeploymentSettings::current().set("backendBaseLink", "https://api.example.org");
    // The base link is set without a closing slash and the site link with one; the results below
    // have a single slash at the join in both cases.
    platform::foundation::DeploymentSettings::current().set("webSiteLink", "https://www.example.org/");
    EXPECT_EQ(API::baseURL(), "https://api.example.org/app/backend/app/users/");
    EXPECT_EQ(rawValue(Link::termsOfUse), "https://www.example.org/legal/termsofuse.html");
    EXPECT_EQ(rawValue(Link::privacypolicy), "https://www.example.org/legal/privacypolicy.html");
    EXPECT_EQ(rawValue(Link::helpUrl), "https://www.example.org/help");
    // A link without an address gives an empty string, not the root of the site.
    EXPECT_EQ(rawValue(Link::appStore), "");
    EXPECT_EQ(LinkFromRawValue("https://www.example.org/help"), Link::helpUrl);
    EXPECT_EQ(rawValue(ApiHTTPMethod::POST), "POST");
    EXPECT_EQ(ApiHTTPMethodFromRawValue("GET"), ApiHTTPMethod::GET);
    // Raw values are matched case by case: "GET" is found, "post" is not.
    EXPECT_FALSE(ApiHTTPMethodFromRawValue("post").has_value());
}

TEST_F(APIManagerTest, OnlyDigitIdsMakeAUserPath) {
    EXPECT_EQ(API::pathForUser(API::zoriZodPartner, "7"), "all_users/7");
    // The id becomes a path segment, so anything beyond plain digits could change where the
    // request goes, as "7/../logout" would. The last entry is a full-width seven: a digit in
    // Unicode but not in ASCII, so a locale-aware or Unicode digit test would wrongly accept it.
    for (const char* bad : {"", " 7", "7 ", "7/../logout", "..", "-1", "7a", "７"})
        EXPECT_FALSE(API::pathForUser(API::getFavUser, bad).has_value()) << bad;
}

TEST_F(APIManagerTest, PostsPrettyJsonToTheBaseLinkAndPath) {
    // The reply is registered under "all_users" although the request goes to "all_users/7": the
    // server matches it without the id.
    backend.reply("all_users", ScriptedReply::json({{"status", "1"}, {"data", json::array()}}));
    call(*API::pathForUser(API::zoriZodPartner, "7"), {{"filter", ""}});
    auto result = only();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.reply, json({{"status", "1"}, {"data", json::array()}}));

    auto request = backend.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/app/backend/app/users/all_users/7");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The body is compared as text, not as parsed JSON, so the two-space indent and the line
    // breaks are part of the check.
    EXPECT_EQ(request.body, "{\n  \"filter\": \"\"\n}");
    EXPECT_FALSE(request.header("Authorization").has_value());
}

TEST_F(APIManagerTest, TheReplyEnvelopeReachesExactlyOneCallback) {
    struct Case {
        std::string name;
        ScriptedReply reply;
        bool success;
        json expected;
    };
    // What decides the outcome is the shape of the body, not the HTTP status: a 500 with a JSON
    // object succeeds, while a 200 with a bare "1" fails although it is valid JSON. An array at
    // the top is wrapped under "data", so success callbacks get an object for both shapes.
    const std::vector<Case> cases = {
        {"object", ScriptedReply::json({{"status", "1"}, {"message", "ok"}}), true, {{"status", "1"}, {"message", "ok"}}},
        {"number status kept as number", ScriptedReply::json({{"status", 1}}), true, {{"status", 1}}},
        {"no status", ScriptedReply::json({{"message", "x"}}), true, {{"message", "x"}}},
        {"array wrapped", ScriptedReply::text(R"([{"user_id":"3"}])", 200, "application/json"), true,
         {{"data", json::array({{{"user_id", "3"}}})}}},
        {"500 with a JSON object", ScriptedReply::json({{"status", "0"}, {"message", "down"}}, 500), true,
         {{"status", "0"}, {"message", "down"}}},
        {"empty body", ScriptedReply::text("", 200), false, {}},
        {"html error page", ScriptedReply::text("<html>500</html>", 500, "text/html"), false, {}},
        {"garbage", ScriptedReply::text("\x01\x02{not json", 200), false, {}},
        {"a bare text value", ScriptedReply::text("\"1\"", 200, "application/json"), false, {}},
        {"a bare number", ScriptedReply::text("1", 200, "application/json"), false, {}},
    };
    // The replies are queued in table order and the requests below run one after another, so
    // request i gets reply i.
    for (const auto& c : cases) backend.replyOnce("login", c.reply);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // A new recorder for each row keeps an earlier row's callback out of the count.
        Calls<Result> calls;
        APIManager().apiCall(
            ApiHTTPMethod::POST, API::login, {{"email", "a@b.c"}}, [&](const json& r) { calls({true, r, {}}); },
            [&](const std::map<std::string, std::string>& f) { calls({false, {}, f}); });
        // Stops the test here on a timeout, because at(0) throws when nothing was recorded.
        ASSERT_TRUE(calls.waitFor(1));
        auto result = calls.at(0);
        EXPECT_EQ(result.success, cases[i].success);
        if (cases[i].success) EXPECT_EQ(result.reply, cases[i].expected);
        else EXPECT_EQ(result.failure, kFailure);
        // Leaves time for a second callback to show up; without the pause the count could be read
        // too early.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(calls.count(), 1u);
    }
}

TEST_F(APIManagerTest, EveryTransportFailureEndsInOneFailure) {
    auto dropped = ScriptedReply::json({{"status", "1"}});
    dropped.dropConnection = true;
    backend.reply("drop", dropped);
    backend.reply("hang", ScriptedReply::hanging());
    Calls<Result> calls;
    // Both requests write to one recorder, so the waits below count up: one call after "drop", two
    // after "hang".
    auto callEndpoint = [&](const char* endpoint) {
        APIManager().apiCall(
            ApiHTTPMethod::POST, endpoint, {{"user_id", "1"}}, [&](const json& r) { calls({true, r, {}}); },
            [&](const std::map<std::string, std::string>& f) { calls({false, {}, f}); });
    };
    callEndpoint("drop");
    ASSERT_TRUE(calls.waitFor(1));
    // A back end that hangs, then goes down: the waiting request and the kept connection
    // end with it, new connections are refused.
    callEndpoint("hang");
    // The request must have reached the server before it stops. Otherwise this could turn into a
    // refused connection, which is the case tested last.
    ASSERT_TRUE(backend.waitForRequests(2));
    backend.stop();
    ASSERT_TRUE(calls.waitFor(2));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(calls.at(i).success);
        EXPECT_EQ(calls.at(i).failure, kFailure);
    }
    // This goes through the fixture's recorder, which is still empty, so only() sees just this
    // request.
    call(API::login, {{"email", "a@b.c"}});
    auto result = only();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.failure, kFailure);
}

TEST_F(APIManagerTest, TheOfflineReportGoesOutInTheBackgroundAndNeverCallsBack) {
    // The reply is a good one, so the missing callback can't be blamed on a failed request.
    backend.reply("statusUpdate", ScriptedReply::json({{"status", "1"}, {"data", json::array({{{"user_id", "5"}}})}}));
    call(API::updateStatus, {{"user_id", "5"}, {"status", "Offline"}});
    // With no callback to wait for, the arrival at the server is the only sign that the report
    // went out.
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_EQ(backend.requests().at(0).json(), json({{"user_id", "5"}, {"status", "Offline"}}));

    // At the end of the process the report can be waited for.
    auto slow = ScriptedReply::json({{"status", "1"}});
    // The delay keeps the reply open while the wait below begins, so that wait has something to
    // wait for.
    slow.delaySeconds = 0.3;
    backend.replyOnce("statusUpdate", slow);
    call(API::updateStatus, {{"user_id", "5"}, {"status", "Offline"}});
    EXPECT_TRUE(APIManager::waitForBackgroundRequests(30));
    EXPECT_EQ(backend.requestCount(), 2u);

    // "Online" takes the default session and calls back; the offline ones still have not.
    call(API::updateStatus, {{"user_id", "5"}, {"status", "Online"}});
    // All three reports share one recorder. A late callback from either offline report would raise
    // the count above one and fail here.
    auto result = only();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(backend.requestCount(), 3u);
}

TEST_F(APIManagerTest, MultipartBodyIsExactByteForByte) {
    APIManager manager;
    auto text = [](const APIManager::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    // Without picture data the file part is left out, even though a field name for it is given.
    EXPECT_EQ(text(manager.createBodyWithParameters({{"k", "v"}}, "profilePic", std::nullopt, "image", "B")),
              "--B\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--B--\r\n");
    // Null parameters are allowed and leave only the closing boundary.
    EXPECT_EQ(text(manager.createBodyWithParameters(nullptr, std::nullopt, std::nullopt, "image", "B")), "--B--\r\n");
    // The zero byte and the line break inside the picture would be cut or changed by code that
    // treats it as text.
    APIManager::Bytes picture = {0x89, 'P', 'N', 'G', 0x00, '\r', '\n'};
    // Numbers are written as plain text, 7 as "7" and 52.5 as "52.5". The fields come in the key
    // order of the JSON object, which is alphabetical, and the picture follows after them.
    EXPECT_EQ(text(manager.createBodyWithParameters({{"age", 7}, {"lat", 52.5}}, "profilePic", picture, "image", "B")),
              "--B\r\nContent-Disposition: form-data; name=\"age\"\r\n\r\n7\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"lat\"\r\n\r\n52.5\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"profilePic\"; filename=\"Postimage.png\"\r\n"
              "Content-Type: image/png\r\n\r\n" +
                  text(picture) + "\r\n--B--\r\n");
    // The pattern is that of a random (version 4) UUID in capitals: the third group starts with 4,
    // the fourth with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(manager.generateBoundaryString(),
                                 std::regex("Boundary-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    EXPECT_NE(manager.generateBoundaryString(), manager.generateBoundaryString());
}

TEST_F(APIManagerTest, MultipartFormTravelsWithItsBoundaryAndPicture) {
    backend.reply("update", ScriptedReply::json({{"status", 1}}));
    // A run of 0xAB is not valid UTF-8, so the picture would not survive a detour through a JSON
    // string.
    APIManager::Bytes picture(3000, 0xAB);
    Calls<Result> calls;
    // The capture starts before the request so that lines written from other threads are in it
    // too.
    platform::runtime::LogCapture log;
    APIManager().apiCallWithFormData(
        ApiHTTPMethod::POST, API::saveUserProfile, {{"user_id", "9"}, {"username", "Jo%20Ann"}}, "profilePic", picture,
        "image", [&](const json& r) { calls({true, r, {}}); },
        [&](const std::map<std::string, std::string>& f) { calls({false, {}, f}); });
    ASSERT_TRUE(calls.waitFor(1));
    ASSERT_TRUE(calls.at(0).success) << log.text();
    EXPECT_EQ(calls.at(0).reply, json({{"status", 1}}));

    auto request = backend.requests().at(0);
    auto type = request.header("Content-Type").value_or("");
    // rfind with position 0 looks only at the start, so this is a prefix test; the rest of the
    // boundary is random.
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=Boundary-", 0), 0u) << type;
    ASSERT_EQ(request.parts.size(), 3u);
    EXPECT_EQ(request.part("user_id")->content, "9");
    // The percent sign stays as it was given: the form neither decodes "%20" nor encodes it again.
    EXPECT_EQ(request.part("username")->content, "Jo%20Ann");
    const auto* file = request.part("profilePic");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "Postimage.png");
    EXPECT_EQ(file->contentType, "image/png");
    EXPECT_EQ(file->content, std::string(3000, '\xAB'));
    EXPECT_FALSE(log.contains("Error -> "));  // the multipart road logs no error line
    EXPECT_FALSE(log.contains("Post Data -> "));
}

TEST_F(APIManagerTest, PasswordsAndTokensNeverReachTheLog) {
    // The token sits both at the top and inside a list, so masking has to go through nested values
    // as well.
    backend.reply("login", ScriptedReply::json({{"status", "1"},
                                                {"user_data", json::array({{{"user_id", "3"}, {"userToken", "tok-SECRET"}}})},
                                                {"userToken", "tok-SECRET"}}));
    platform::runtime::LogCapture log;
    call(API::login, {{"email", "a@b.c"}, {"password", "hunter2-SECRET"}});
    auto result = only();
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.reply["user_data"][0]["userToken"], "tok-SECRET");  // the caller gets it
    EXPECT_EQ(backend.requests().at(0).json()["password"], "hunter2-SECRET");
    // These three checks show that request and response were logged at all; without them an empty
    // log would pass the last check. Both secret values end in the same word, so one search covers
    // them.
    EXPECT_TRUE(log.contains("Post Data -> "));
    EXPECT_TRUE(log.contains("Web Service Response -> "));
    EXPECT_TRUE(log.contains("a@b.c"));
    EXPECT_FALSE(log.contains("SECRET")) << log.text();
}

namespace {
// The console log off for a scope (the executable's default), on again after.
struct LogOff {
    LogOff() { platform::runtime::setConsoleEcho(false); }
    ~LogOff() { platform::runtime::setConsoleEcho(true); }
};
}  // namespace

TEST_F(APIManagerTest, AListReplyHandsItsDictionariesOverAsItIsRead) {
    using HandedOver = std::vector<std::pair<std::size_t, json>>;
    // What one request should give: handedOver lists each element with its index, in the order of
    // arrival.
    struct Outcome {
        bool success;
        HandedOver handedOver;
        json reply;  // what success gets
    };
    struct Case {
        std::string name;
        std::string body;
        Outcome logOff;
        std::optional<Outcome> logOn;  // when it differs: read whole, the elements go out only from a list
    };
    const json a = {{"user_id", "1"}, {"about", "a longer text than a short string holds"}};
    // The inner "data" list belongs to the element and must stay in it; only the reply's own list
    // is handed out.
    const json b = {{"user_id", "2"}, {"nested", {{"data", json::array({json::object()})}}}};
    // With the log off, elements go out while the body is still being read. In [a, 5, b] the
    // dictionaries get indexes 0 and 1, so the index counts dictionaries, not places in the array,
    // and 5 stays in the reply. With the log on the body is read first: the mixed list then stays
    // whole, a repeated key keeps just its last list, and a cut body hands out nothing.
    const std::vector<Case> cases = {
        {"a list", json({{"status", "1"}, {"data", {a, b}}}).dump(),
         {true, {{0, a}, {1, b}}, {{"status", "1"}, {"data", json::array()}}}, std::nullopt},
        {"a top-level array", json::array({a, b}).dump(), {true, {{0, a}, {1, b}}, {{"data", json::array()}}},
         std::nullopt},
        {"other arrays are left alone", json({{"other", {a}}, {"data", {b}}}).dump(),
         {true, {{0, b}}, {{"other", {a}}, {"data", json::array()}}}, std::nullopt},
        {"what is not a dictionary stays", json({{"data", {a, 5, b}}}).dump(), {true, {{0, a}, {1, b}}, {{"data", {5}}}},
         Outcome{true, {}, {{"data", {a, 5, b}}}}},
        {"data repeated: each list from 0, the last one is the reply's",
         R"({"data":[{"user_id":"1"}],"data":[{"user_id":"2"}]})",
         {true, {{0, {{"user_id", "1"}}}, {0, {{"user_id", "2"}}}}, {{"data", json::array()}}},
         Outcome{true, {{0, {{"user_id", "2"}}}}, {{"data", json::array()}}}},
        {"no list", json({{"status", "0"}, {"message", "none"}}).dump(), {true, {}, {{"status", "0"}, {"message", "none"}}},
         std::nullopt},
        {"cut short after an element", R"({"data":[{"user_id":"1"},{"user_)", {false, {{0, {{"user_id", "1"}}}}, {}},
         Outcome{false, {}, {}}},
    };
    for (bool logOn : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (logOn ? ", log on" : ", log off"));
            const Outcome& expected = logOn && c.logOn ? *c.logOn : c.logOff;
            backend.replyOnce("all_users", ScriptedReply::text(c.body, 200, "application/json"));
            // Held in an optional so that the log can be switched off for some rounds only, and on
            // again before the checks.
            std::optional<LogOff> off;
            if (!logOn) off.emplace();
            HandedOver handedOver;
            Calls<Result> calls;
            // The element arrives as a mutable reference, so the receiver may move it out instead
            // of copying it.
            APIManager().apiCall(
                ApiHTTPMethod::POST, "all_users/7", {{"filter", ""}},
                [&](json& element, std::size_t index) { handedOver.emplace_back(index, std::move(element)); },
                [&](json& reply) { calls({true, reply, {}}); },
                [&](const std::map<std::string, std::string>& f) { calls({false, {}, f}); });
            // handedOver has no lock of its own. It can be read after this wait because the final
            // callback comes after the elements, and the recorder's mutex makes their writes
            // visible here.
            ASSERT_TRUE(calls.waitFor(1));
            off.reset();
            EXPECT_EQ(calls.at(0).success, expected.success);
            if (expected.success) EXPECT_EQ(calls.at(0).reply, expected.reply);
            else EXPECT_EQ(calls.at(0).failure, kFailure);
            // Compared after failures too: elements handed out before the body broke off are not
            // taken back, so a caller has to cope with a partial list.
            EXPECT_EQ(handedOver, expected.handedOver);
        }
    }
}

TEST_F(APIManagerTest, TheLogShowsWhatItCanOfAHostileReplyAndTheOutcomeStaysAsWithoutIt) {
    // At 60000 levels, code that calls itself once per level could run out of stack.
    const std::string deep(60000, '[');
    const std::string closed(60000, ']');
    struct Case {
        std::string name;
        std::string body;
        std::string logged;  // what the response line shows
    };
    // The first two bodies are valid JSON but too deep to print. The third is form text: its
    // 300000 password characters shrink to eight asterisks, and the field after it must still be
    // shown.
    const std::vector<Case> cases = {
        {"an object nested deep", R"({"status":"1","data":)" + deep + closed + "}", "too deep to show"},
        {"an array nested deep", deep + closed, "too deep to show"},
        {"a long form field", "password=" + std::string(300000, 'a') + "&x=1", "password=********&x=1"},
    };
    // Success or failure, and the reply's status: the deep values are neither copied nor compared.
    using Outcome = std::pair<bool, std::string>;
    // Sends one case and boils the result down to a pair, so that the runs with and without log
    // capture can be compared.
    auto outcomeOf = [&](const Case& c) {
        backend.replyOnce("login", ScriptedReply::text(c.body, 200, "application/json"));
        Calls<Outcome> calls;
        APIManager().apiCall(
            ApiHTTPMethod::POST, API::login, {{"email", "a@b.c"}},
            [&](const json& r) { calls({true, r.is_object() ? r.value("status", "") : ""}); },
            [&](const std::map<std::string, std::string>& f) { calls({false, f.at("message")}); });
        // A lambda that returns a value can't use ASSERT, so a timeout is recorded here and an
        // empty outcome returned.
        EXPECT_TRUE(calls.waitFor(1));
        return calls.count() ? calls.at(0) : Outcome{};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No fixed outcome is expected; the run before the capture sets the measure for the run
        // under it.
        const Outcome quiet = outcomeOf(c);
        platform::runtime::LogCapture log;
        EXPECT_EQ(outcomeOf(c), quiet);
        auto text = log.text();
        // The search starts at the response line, so a match in the logged request doesn't count.
        auto line = text.find("Web Service Response -> ");
        ASSERT_NE(line, std::string::npos);
        EXPECT_NE(text.find(c.logged, line), std::string::npos) << text.substr(line, 200);
    }
}
