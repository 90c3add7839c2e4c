// The data managers against the development back end: one user's way from sign-up to
// account deletion, as the screens would drive it.
#include <thread>

#include <nlohmann/json.hpp>

#include "app/backend/DeleteDataManager.hpp"
#include "app/backend/LoginDataManager.hpp"
#include "app/backend/NumberOfDogs.hpp"
#include "app/backend/ProfilleDataManager.hpp"
#include "app/backend/RegisterProfileDataManager.hpp"
#include "app/backend/RegisterRequest.hpp"
#include "app/backend/RegisterationDataManager.hpp"
#include "app/backend/ZoriZodDataManager.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/TextFunctions.hpp"
#include "BackendTestSupport.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/graphics/Bitmap.hpp"
#include "platform/foundation/DeploymentSettings.hpp"
#include "devbackend/DevBackend.hpp"

using namespace norvanta;
using backendtest::Calls;
using nlohmann::json;
using platform::database::DatabaseTestHooks;

namespace {

using Outcome = std::pair<bool, std::string>;

// Runs the managers against a back end that keeps its accounts between requests, so the steps of a
// test build on each other and their order matters. Each test gets a new one, which is why the
// first account has the id "1".
class EndToEndTest : public backendtest::BackendTest {
protected:
    EndToEndTest() {
        // Nothing here hangs; password hashing on a busy machine can take longer than a second.
        platform::foundation::DeploymentSettings::current().set("requestTimeoutSeconds", "30");
        dev.attach(backend);
    }
    // Stops the server while dev still exists. Members are destroyed after this body and the base
    // class's server after them, so a request still being served could otherwise reach a back end
    // that is gone.
    ~EndToEndTest() override { backend.stop(); }

    // Runs one request to its end: waits for the first callback, checks that it came off the main
    // thread, then lets the main loop finish what the request queued there, so the next step sees
    // its effects. After a timeout it returns an empty value, and the failure is already recorded.
    template <typename T, typename Start>
    T once(Start start) {
        Calls<T> calls;
        start(calls);
        EXPECT_TRUE(calls.waitFor(1));
        EXPECT_FALSE(calls.anyOnMain());
        runUntilIdle();
        return calls.count() ? calls.at(0) : T{};
    }
    ResultTuple login(const std::string& email, const std::string& password) {
        return once<ResultTuple>([&](auto& calls) {
            LoginDataManager().login(email, password, [&](const ResultTuple& r) { calls(r); });
        });
    }
    // Packs the two callback arguments into a pair, so that flag and message can be compared in
    // one expectation.
    Outcome outcome(std::function<void(std::function<void(bool, const std::string&)>)> start) {
        return once<Outcome>([&](auto& calls) { start([&](bool ok, const std::string& m) { calls({ok, m}); }); });
    }

    devbackend::DevBackend dev;
};

}  // namespace

TEST_F(EndToEndTest, FromSignUpToDeletion) {
    // Sign-up by e-mail: the back end asks for a confirmation of the address.
    auto signUp = once<ResultTuple>([&](auto& calls) {
        RegisterationDataManager().register_(RegisterRequest::manual("ann@example.org", "walk-1", {"Berlin", 52.52, 13.40}),
                                             nullptr, [&](const ResultTuple& r) { calls(r); });
    });
    EXPECT_TRUE(signUp.success);
    // A success with -1 means that the sign-up was accepted but nobody is signed in yet, so no
    // user id is stored.
    EXPECT_EQ(signUp.number, -1);
    EXPECT_FALSE(LoginDefaults().userId().has_value());

    // Three refused passwords carry the lock-out text; the right one signs in to a new account.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(login("ann@example.org", "nope").message.value_or("").find("try 3 times"), std::string::npos);
    EXPECT_EQ(login("nobody@example.org", "x").message, "Email does not exist.");
    // The number is 1 for an account whose profile is not filled in yet; after the profile is
    // saved below, the same login gives 0.
    EXPECT_EQ(login("ann@example.org", "walk-1"), (ResultTuple{true, std::nullopt, 1}));
    const std::string me = LoginDefaults().userId().value_or("");
    ASSERT_EQ(me, "1");
    EXPECT_TRUE(LoginDefaults().userToken().has_value());
    // The login's database record is written asynchronously, so the main loop is run until it
    // appears.
    ASSERT_TRUE(runUntil([&] { return !DatabaseTestHooks::dump("Users/" + me).is_null(); }));

    // Profile registration with a picture.
    RegisterProfileDataManager registration;
    EXPECT_EQ(outcome([&](auto done) { registration.fetchUserProfile(me, done); }), Outcome(true, ""));
    EXPECT_EQ(registration.profile()->email, "ann@example.org");
    auto photo = platform::graphics::Bitmap::make(800, 600, 3);
    // Numbers and coordinates are sent as text, and what the user typed goes through encodeEmoji,
    // so readers have to decode it.
    json params = {{"user_id", me},
                   {"username", encodeEmoji("Ann Bé")},
                   {"user_age", "31"},
                   {"gender", "female"},
                   {"dogs_count", std::string(rawValue(NumberOfDogs::two))},
                   {"dog_name", encodeEmoji("Rex")},
                   {"about", encodeEmoji("Early walks 🐕")},
                   {"phone", ""},
                   {"dogInfo", ""},
                   {"latitude", "52.52"},
                   {"longitude", "13.40"},
                   {"status", "Online"},
                   {"dog_address", encodeEmoji("Berlin")},
                   {"email", encodeEmoji("ann@example.org")}};
    EXPECT_EQ(outcome([&](auto done) {
                  registration.setUserProfile(params, std::make_shared<const platform::graphics::Bitmap>(photo), done);
              }),
              Outcome(true, "Saved successfully!"));
    EXPECT_EQ(login("ann@example.org", "walk-1").number, 0);  // a known account now

    ProfilleDataManager own;
    EXPECT_EQ(outcome([&](auto done) { own.fetchProfile(me, done); }), Outcome(true, ""));
    // The profile holds the encoded text as the server returned it; decoding must give back the
    // accent and the emoji unchanged.
    EXPECT_EQ(decodeEmoji(own.profile()->fullname), "Ann Bé");
    EXPECT_EQ(decodeEmoji(own.profile()->about), "Early walks 🐕");
    // An upload path in the profile shows that the picture reached the server and not just the
    // fields.
    EXPECT_NE(own.profile()->profilePic.find("/app/backend/uploads/"), std::string::npos);
    EXPECT_EQ(outcome([&](auto done) { own.updateOnlineOfflineStatus(me, "Online", done); }), Outcome(true, ""));

    // Lists, filter and favourites.
    std::string ben = dev.addUser("ben@example.org", "pw", {{"Name", "Ben"}, {"gender", "male"}, {"latitude", 52.5}, {"longitude", 13.4}});
    // Ben is about two kilometres from the signed-in user, Cleo about 250, so the distance check
    // below has a wide margin whether it counts kilometres or miles.
    std::string cleo = dev.addUser("cleo@example.org", "pw", {{"Name", "Cleo"}, {"gender", "female"}, {"latitude", 53.55}, {"longitude", 9.99}});
    ZoriZodDataManager lists;
    EXPECT_EQ(outcome([&](auto done) { lists.fetchallUsers(me, "", done); }), Outcome(true, ""));
    // The signed-in user is not in the list, which leaves two. ASSERT guards the indexing that
    // follows.
    ASSERT_EQ(lists.userData().size(), 2u);
    EXPECT_EQ(lists.userData()[0]->Name, "Ben");
    EXPECT_GT(std::stod(lists.userData()[1]->distance), 20.0);
    EXPECT_EQ(outcome([&](auto done) { lists.fetchallUsers(me, "female", done); }), Outcome(true, ""));
    // The new list replaces the old one; had it been appended, there would be three entries. The
    // signed-in user is female too and is still left out.
    ASSERT_EQ(lists.userData().size(), 1u);
    EXPECT_EQ(lists.userData()[0]->userId, cleo);
    // The "1" marks Ben as a favourite, and the same value comes back in his entry below.
    EXPECT_EQ(outcome([&](auto done) { lists.createFavUser(me, ben, "1", done); }), Outcome(true, ""));
    EXPECT_EQ(outcome([&](auto done) { lists.getFavUsers(me, "", done); }), Outcome(true, ""));
    ASSERT_EQ(lists.userData().size(), 1u);
    EXPECT_EQ(lists.userData()[0]->userId, ben);
    EXPECT_EQ(lists.userData()[0]->favourite, "1");

    // Logout, then deletion of the account.
    DeleteDataManager deletion;
    EXPECT_EQ(outcome([&](auto done) { deletion.logoutUserAccopunt(me, done); }), Outcome(true, ""));
    // On success the message is the farewell text passed in, here "Bye".
    EXPECT_EQ(outcome([&](auto done) { deletion.deleteUserAccopunt(me, "Moved away", "Bye", done); }), Outcome(true, "Bye"));
    EXPECT_FALSE(LoginDefaults().userId().has_value());
    runUntilIdle();
    // The database record outlives the account: it is marked and not removed.
    EXPECT_EQ(DatabaseTestHooks::dump("Users/" + me + "/activate_status"), "Deactivate");
    EXPECT_FALSE(login("ann@example.org", "walk-1").success);
    // A second deletion passes "Bye" again but gets an error text, so the farewell is used only
    // when the deletion worked.
    EXPECT_EQ(outcome([&](auto done) { deletion.deleteUserAccopunt(me, "Again", "Bye", done); }),
              Outcome(false, "User does not exist!"));
}

TEST_F(EndToEndTest, GoogleSignUpIsNewUntilTheProfileIsComplete) {
    // The same registration runs twice, so only the saved profile in between can change the
    // number.
    auto viaGoogle = [&] {
        return once<ResultTuple>([&](auto& calls) {
            RegisterationDataManager().register_(RegisterRequest::gmail("Gee", "gee@example.org", std::nullopt, {}),
                                                 nullptr, [&](const ResultTuple& r) { calls(r); });
        });
    };
    // Unlike the e-mail way, this signs in at once: the user id is stored and no confirmation is
    // asked for.
    EXPECT_EQ(viaGoogle(), (ResultTuple{true, "Registered successfully", 1}));
    EXPECT_EQ(LoginDefaults().userId(), "1");
    ProfilleDataManager own;
    // A profile can be saved without a picture, and the gender alone is enough here to turn the
    // account from new (1) to known (0).
    EXPECT_EQ(outcome([&](auto done) { own.saveProfile({{"user_id", "1"}, {"gender", "male"}}, nullptr, done); }),
              Outcome(true, "Saved successfully!"));
    EXPECT_EQ(viaGoogle().number, 0);
}
