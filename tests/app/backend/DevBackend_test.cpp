// The development back end, spoken to through the application's own REST client.
#include <nlohmann/json.hpp>

#include "app/backend/APIManager.hpp"
#include "BackendTestSupport.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/foundation/URLSession.hpp"
#include "devbackend/DevBackend.hpp"

using namespace norvanta;
using backendtest::Calls;
using nlohmann::json;
using devbackend::DevBackend;

namespace {

// Each test runs a real DevBackend that keeps its data in the "server" folder and answers through
// the HTTP server of the base fixture. Requests travel over the network client, while dev gives
// direct access to the stored accounts.
class DevBackendTest : public backendtest::BackendTest {
protected:
    DevBackendTest() : dev(std::make_unique<DevBackend>(dataFolder() / "server")) {
        // Nothing here hangs; password hashing on a busy machine can take longer than a second.
        platform::foundation::DeploymentSettings::current().set("requestTimeoutSeconds", "30");
        // Until this call the HTTP server has none of the routes of dev, so it has to come before
        // the first request.
        dev->attach(backend);
    }

    // Turns the asynchronous call into a blocking one. A transport failure comes back as an object
    // with the single key "transport failure", so a test that expects a status fails and can show
    // the reason.
    json post(const std::string& path, const json& params) {
        Calls<json> calls;
        APIManager().apiCall(
            ApiHTTPMethod::POST, path, params, [&](const json& reply) { calls(reply); },
            [&](const std::map<std::string, std::string>& f) { calls(json{{"transport failure", f.at("message")}}); });
        EXPECT_TRUE(calls.waitFor(1));
        // On a timeout the expectation above has already failed, and a null value is returned
        // instead of reading an answer that is not there.
        return calls.count() ? calls.at(0) : json();
    }
    // Sends the parameters as form parts, with the picture in a part called "profilePic". Passing
    // std::nullopt means that no picture is given. Waiting and failures work as in post().
    json form(const std::string& path, const json& params, std::optional<APIManager::Bytes> picture) {
        Calls<json> calls;
        APIManager().apiCallWithFormData(
            ApiHTTPMethod::POST, path, params, "profilePic", picture, "image", [&](const json& r) { calls(r); },
            [&](const std::map<std::string, std::string>& f) { calls(json{{"transport failure", f.at("message")}}); });
        EXPECT_TRUE(calls.waitFor(1));
        return calls.count() ? calls.at(0) : json();
    }
    // Registers and then logs in, because the id is taken from the login reply. The position,
    // 52.52 and 13.40, is the starting point for the distances checked later.
    std::string signUp(const std::string& email, const std::string& password) {
        auto reply = post(API::register_, {{"email", email}, {"password", password}, {"register_type", "manual"},
                                           {"latitude", 52.52}, {"longitude", 13.40}, {"dog_address", ""}});
        EXPECT_EQ(reply["status"], "1") << reply;
        EXPECT_FALSE(reply.contains("is_new_account"));
        auto login = post(API::login, {{"email", email}, {"password", password}});
        return login["user_data"][0]["user_id"].get<std::string>();
    }

    std::unique_ptr<DevBackend> dev;
};

// These bytes begin as a PNG file does but hold no complete picture. The upload tests need no
// more, since they compare or fetch the bytes and do not draw them.
const APIManager::Bytes kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};

}  // namespace

TEST_F(DevBackendTest, SignUpAndLoginWithItsRefusals) {
    auto reply = post(API::register_, {{"email", "Ann%40Example.org"}, {"password", "walkies-1"},
                                       {"register_type", "manual"}, {"latitude", 0}, {"longitude", 0}});
    EXPECT_EQ(reply["status"], "1");
    // The same address in small letters is refused, so capitals do not make a second account.
    EXPECT_EQ(post(API::register_, {{"email", "ann%40example.org"}, {"password", "x"}, {"register_type", "manual"}}),
              json({{"status", "0"}, {"message", "Email already exists"}}));

    EXPECT_EQ(post(API::login, {{"email", "bob@example.org"}, {"password", "x"}})["message"], "Email does not exist.");
    // The refusal text speaks of three tries, yet three wrong passwords do not lock the account:
    // the right one is accepted straight afterwards.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto refused = post(API::login, {{"email", "ann@example.org"}, {"password", "wrong"}});
        EXPECT_EQ(refused["status"], "0");
        EXPECT_NE(refused["message"].get<std::string>().find("try 3 times"), std::string::npos);
    }
    auto login = post(API::login, {{"email", "ANN@example.org"}, {"password", "walkies-1"}});
    EXPECT_EQ(login["status"], "1");
    // Here the flag is the number 1, whereas social sign-up answers with the texts "true" and
    // "false". A client has to read both forms.
    EXPECT_EQ(login["is_new_account"], 1);  // the profile is not completed yet
    const auto& user = login["user_data"][0];
    EXPECT_EQ(user["user_id"], "1");
    EXPECT_EQ(user["email"], "Ann@Example.org");
    EXPECT_EQ(user["userToken"].get<std::string>().size(), 48u);

    // Only a salted hash is kept, in memory and in the data file.
    auto stored = dev->storedAccount("1");
    std::string hash = stored["passwordHash"];
    // rfind with position 0 can match at the start alone, which makes it a prefix test.
    EXPECT_EQ(hash.rfind("$y$", 0), 0u) << hash;
    // A file that cannot be read gives an empty text, which would pass both absence checks below.
    // Finding the hash at the end proves that the real contents were searched.
    auto file = platform::foundation::readWholeFile(dataFolder() / "server" / "devbackend.json").value_or("");
    EXPECT_EQ(file.find("walkies-1"), std::string::npos);
    // The session token is kept out of the file in readable form too, not just the password.
    EXPECT_EQ(file.find(user["userToken"].get<std::string>()), std::string::npos);
    EXPECT_NE(file.find(hash), std::string::npos);

    EXPECT_EQ(post(API::forgotPassword, {{"email", "ann@example.org"}})["status"], "1");
    EXPECT_EQ(post(API::forgotPassword, {{"email", "nobody@example.org"}})["message"], "Email does not exist.");
}

TEST_F(DevBackendTest, SocialSignUpTellsNewFromKnownAccounts) {
    // One body is used for both sign-ups, so a changed answer can come only from what the server
    // has stored in between.
    json body = {{"email", "fb%40example.org"}, {"password", ""}, {"register_type", "facebook"},
                 {"username", "Fe Bee"}, {"gender", "female"}, {"profilePic", "https://pics.example/fb.jpg"}};
    auto first = post(API::register_, body);
    EXPECT_EQ(first["is_new_account"], "true");
    EXPECT_EQ(first["user_id"], "1");
    EXPECT_TRUE(first["userToken"].is_string());
    // The account was made with an empty password, and sending that empty password must not open
    // it through the ordinary login.
    EXPECT_EQ(post(API::login, {{"email", "fb@example.org"}, {"password", ""}})["status"], "0");

    // Completing the profile lies between the two sign-ups. After it the same body is answered
    // with "false" and the same id, so no second account is made.
    form(API::setUserProfile, {{"user_id", "1"}, {"username", "Fe%20Bee"}, {"gender", "female"}}, std::nullopt);
    auto again = post(API::register_, body);
    EXPECT_EQ(again["is_new_account"], "false");
    EXPECT_EQ(again["user_id"], "1");
}

TEST_F(DevBackendTest, ProfilesPicturesListsAndFavourites) {
    std::string me = signUp("me@example.org", "pw-me");
    // addUser puts an account straight into the server, without a request, and returns its id. The
    // two positions are chosen so that the order by distance is beyond doubt.
    std::string near = dev->addUser("near@example.org", "pw", {{"Name", "Near"}, {"gender", "female"}, {"latitude", 52.53}, {"longitude", 13.41}});
    std::string far = dev->addUser("far@example.org", "pw", {{"Name", "Far"}, {"gender", "male"}, {"latitude", 48.14}, {"longitude", 11.58}});

    // Form parts are texts, so the count and the coordinates are sent as strings here, unlike in
    // the JSON sign-up.
    auto saved = form(API::setUserProfile,
                      {{"user_id", me}, {"username", "Me%20Too"}, {"gender", "male"}, {"dogs_count", "2"},
                       {"latitude", "52.52"}, {"longitude", "13.40"}, {"status", "Online"}},
                      kPng);
    ASSERT_EQ(saved["status"], "1") << saved;
    std::string link = saved["data"][0]["profilePic"];
    EXPECT_EQ(link.rfind(backend.hostLink() + "app/backend/uploads/", 0), 0u) << link;
    EXPECT_EQ(saved["data"][0]["Name"], "Me%20Too");  // free texts come back as sent

    // The picture is served back by its link.
    Calls<std::string> got;
    // Fetches the link with a plain session request, as a picture view would. Any status other
    // than 200 becomes an empty text, which cannot equal the uploaded bytes.
    platform::foundation::URLSession::shared()
        .dataTask(platform::foundation::URLRequest(link),
                  [&](auto data, auto response, auto) {
                      got(data && response->statusCode == 200 ? std::string(data->begin(), data->end()) : "");
                  })
        ->resume();
    ASSERT_TRUE(got.waitFor(1));
    EXPECT_EQ(got.at(0), std::string(kPng.begin(), kPng.end()));

    // The upload is refused by its contents: the bytes do not begin as an accepted picture does,
    // although the call describes both uploads in the same way.
    EXPECT_EQ(form(API::saveUserProfile, {{"user_id", me}}, APIManager::Bytes{'G', 'I', 'F'})["status"], "0");
    // This route reports success as the number 1, while setUserProfile above reports the text "1".
    // Comparing with the wrong type would fail.
    EXPECT_EQ(form(API::saveUserProfile, {{"user_id", me}, {"about", "hi"}}, std::nullopt)["status"], 1);

    // The asking user is named in the path and the body holds just the filter. Three accounts
    // exist and two are listed, so users do not see themselves.
    auto all = post(*API::pathForUser(API::zoriZodPartner, me), {{"filter", ""}});
    ASSERT_EQ(all["data"].size(), 2u);
    EXPECT_EQ(all["data"][0]["user_id"], near);  // nearest first
    // Distances are texts in kilometres with one decimal. From 52.52, 13.40 to 52.53, 13.41 it is
    // about 1.11 km north and 0.68 km east, together about 1.3.
    EXPECT_EQ(all["data"][0]["distance"], "1.3");
    EXPECT_EQ(all["data"][1]["distance"], "503.8");
    EXPECT_EQ(all["data"][0]["favourite"], "0");
    auto women = post(*API::pathForUser(API::zoriZodPartner, me), {{"filter", "female"}});
    ASSERT_EQ(women["data"].size(), 1u);
    EXPECT_EQ(women["data"][0]["Name"], "Near");

    // The favourite is the far user, so the entry returned below cannot be mistaken for the first
    // one of the partner list.
    EXPECT_EQ(post(API::createFavUser, {{"user_id", me}, {"favouriteId", far}, {"favourite_status", "1"}})["status"], "1");
    auto favourites = post(*API::pathForUser(API::getFavUser, me), {{"filter", ""}});
    ASSERT_EQ(favourites["data"].size(), 1u);
    EXPECT_EQ(favourites["data"][0]["user_id"], far);
    EXPECT_EQ(favourites["data"][0]["favourite"], "1");
    EXPECT_EQ(post(API::createFavUser, {{"user_id", me}, {"favouriteId", "99"}, {"favourite_status", "1"}})["message"],
              "User does not exist");

    // The refusal has an exclamation mark on the partner and profile routes and none on the
    // favourites route. Clients compare these texts exactly, so the difference has to stay.
    EXPECT_EQ(post(*API::pathForUser(API::zoriZodPartner, "99"), {{"filter", ""}})["message"], "User does not exist!");
    EXPECT_EQ(post(*API::pathForUser(API::getFavUser, "99"), {{"filter", ""}})["message"], "User does not exist");
    EXPECT_EQ(post(API::fetchUserProfile, {{"user_id", "99"}})["message"], "User does not exist!");
    EXPECT_EQ(post(API::fetchUserProfile, {{"user_id", me}})["data"][0]["about"], "hi");
}

TEST_F(DevBackendTest, StatusLogoutAndDeactivation) {
    std::string me = signUp("me@example.org", "pw-me");
    std::string other = dev->addUser("o@example.org", "pw", {{"Name", "O"}});

    auto online = post(API::updateStatus, {{"user_id", me}, {"status", "Online"}});
    EXPECT_EQ(online["data"][0]["status"], "Online");
    EXPECT_EQ(post(API::logout, {{"user_id", me}}), json({{"status", "1"}, {"message", "Logout successfully"}}));
    // Read from the server directly, which shows that logging out also changes the stored status
    // that was "Online" a moment ago.
    EXPECT_EQ(dev->storedAccount(me)["status"], "Offline");
    EXPECT_EQ(post(API::logout, {{"user_id", "99"}})["message"], "User does not exist");

    EXPECT_EQ(post(API::deleteAccount, {{"user_id", other}, {"reason", "Moved"}, {"message", "bye"}})["status"], "1");
    // A deactivated account answers as if it did not exist, so repeating the request is refused
    // and not confirmed twice.
    EXPECT_EQ(post(API::deleteAccount, {{"user_id", other}, {"reason", "Moved"}, {"message", "bye"}})["message"],
              "User does not exist!");
    EXPECT_EQ(post(API::login, {{"email", "o@example.org"}, {"password", "pw"}})["status"], "0");
    // The deactivated account was the only other one, so the list has to be empty now.
    EXPECT_TRUE(post(*API::pathForUser(API::zoriZodPartner, me), {{"filter", ""}})["data"].empty());
}

TEST_F(DevBackendTest, KeepsItsAccountsInTheDataFolder) {
    std::string me = signUp("me@example.org", "pw-me");
    // The second server opens the same folder and has to find everything in the data file, because
    // it shares no memory with the first.
    auto restarted = std::make_unique<DevBackend>(dataFolder() / "server");
    restarted->attach(backend);
    // The new server is attached before this assignment destroys the old one.
    dev = std::move(restarted);
    EXPECT_EQ(dev->accountCount(), 1u);
    EXPECT_EQ(post(API::login, {{"email", "me@example.org"}, {"password", "pw-me"}})["user_data"][0]["user_id"], me);
    // Numbering goes on after a restart: account "1" was read back, so the next one gets "2" and
    // does not take over an existing id.
    EXPECT_EQ(dev->addUser("next@example.org", "pw"), "2");
}

namespace {
// A request as any client could send it, headers of its own choosing included.
std::pair<int, std::string> rawRequest(const std::string& link, const std::string& method, const std::string& body,
                                       const std::vector<std::pair<std::string, std::string>>& headers) {
    platform::foundation::URLRequest request(link);
    request.httpMethod = method;
    // An empty body leaves httpBody unset, so the GET requests below carry none.
    if (!body.empty()) request.httpBody = APIManager::Bytes(body.begin(), body.end());
    for (const auto& [name, value] : headers) request.setValue(value, name);
    Calls<std::pair<int, std::string>> got;
    platform::foundation::URLSession::shared()
        .dataTask(std::move(request),
                  [&](auto data, auto response, auto) {
                      // Status 0 stands for no response at all, which keeps a failed connection
                      // apart from any real HTTP answer.
                      got({response ? response->statusCode : 0, data ? std::string(data->begin(), data->end()) : ""});
                  })
        ->resume();
    EXPECT_TRUE(got.waitFor(1));
    return got.count() ? got.at(0) : std::pair<int, std::string>{0, ""};
}
}  // namespace

TEST_F(DevBackendTest, FormTextThatIsNoUtf8IsKeptRepairedAndTheAccountKeepsAnswering) {
    std::string me = signUp("me@example.org", "pw-me");
    // The byte ff cannot occur in UTF-8, and c3 announces a second byte that does not follow. The
    // JSON library refuses by default to write out such texts, so storing them unchanged would
    // break later replies and saves.
    auto saved = form(API::saveUserProfile, {{"user_id", me}, {"about", "Bello\xff"}, {"dog_name", "\xc3"}}, std::nullopt);
    ASSERT_EQ(saved["status"], 1) << saved;
    // The three bytes EF BF BD are the UTF-8 form of the replacement character U+FFFD. One bad
    // byte becomes one such character, and the readable "Bello" before it is kept.
    EXPECT_EQ(saved["data"][0]["about"], "Bello\xEF\xBF\xBD");
    // Every later reply naming the account still works, here and after a restart.
    EXPECT_EQ(post(API::fetchUserProfile, {{"user_id", me}})["data"][0]["dog_name"], "\xEF\xBF\xBD");
    EXPECT_EQ(post(API::login, {{"email", "me@example.org"}, {"password", "pw-me"}})["status"], "1");
    // A fresh server reads the account back from the file, which shows that the repaired text was
    // stored and not merely put into the replies.
    dev = std::make_unique<DevBackend>(dataFolder() / "server");
    dev->attach(backend);
    EXPECT_EQ(post(API::fetchUserProfile, {{"user_id", me}})["data"][0]["about"], "Bello\xEF\xBF\xBD");
}

TEST_F(DevBackendTest, PictureLinksNameTheServerItselfAndOnlyStoredPicturesAreServed) {
    std::string me = signUp("me@example.org", "pw-me");
    ASSERT_EQ(form(API::saveUserProfile, {{"user_id", me}}, kPng)["status"], 1);
    // A client's Host header does not decide where other users' picture links point.
    auto [status, body] = rawRequest(backend.baseLink() + "get_profile", "POST", json{{"user_id", me}}.dump(),
                                     {{"Content-Type", "application/json"}, {"Host", "evil.example:666"}});
    ASSERT_EQ(status, 200) << body;
    std::string link = json::parse(body)["data"][0]["profilePic"];
    EXPECT_EQ(link.rfind(backend.hostLink() + "app/backend/uploads/", 0), 0u) << link;
    // The link is not just well formed: fetching it reaches the stored picture.
    EXPECT_EQ(rawRequest(link, "GET", "", {}).first, 200);

    for (const char* name : {"%00", "x%00.png", "..%2fdevbackend.json", "%2e%2e", ".hidden", "a%2fb", "%ff"})
        EXPECT_EQ(rawRequest(backend.hostLink() + "app/backend/uploads/" + name, "GET", "", {}).first, 404) << name;
}
