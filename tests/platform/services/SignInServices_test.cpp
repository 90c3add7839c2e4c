/*
 * Follows sign-ins from the request to the result, for Facebook logins, Graph requests and Google.
 * The application starts a request, the simulated interface or service supplies the answer, and
 * the handler or delegate hears of it when the run loop is drained. The two may come in either
 * order: an answer without a request is stored and used by the next one. The current token, the
 * current user and the stored answers are shared state, so nothing of them may pass from one test
 * to another.
 */
#include <memory>

#include "platform/services/signin/FacebookGraphRequest.hpp"
#include "platform/services/signin/FacebookGraphService.hpp"
#include "platform/services/signin/FacebookLoginInterface.hpp"
#include "platform/services/signin/FacebookLoginManager.hpp"
#include "platform/services/signin/GoogleSignIn.hpp"
#include "platform/services/signin/GoogleSignInInterface.hpp"
#include "support/Harness.hpp"

using namespace platform::services;

class SignInServicesTest : public testsupport::Harness {};

TEST_F(SignInServicesTest, FacebookLoginWaitsForTheUserAndASuccessMakesTheTokenCurrent) {
    std::vector<FacebookLoginResult> results;
    // The manager is a temporary that is gone after this statement, so the waiting login cannot
    // depend on it.
    FacebookLoginManager().logIn({"public_profile", "email"}, [&](const FacebookLoginResult& r) {
        EXPECT_EQ(FacebookAccessToken::current(), "tok");  // already current inside the handler
        results.push_back(r);
    });
    runUntilIdle();
    EXPECT_TRUE(FacebookLoginInterface::isShown());
    EXPECT_EQ(FacebookLoginInterface::requestedPermissions(), (std::vector<std::string>{"public_profile", "email"}));
    EXPECT_TRUE(results.empty());

    // The answer carries a token but no permissions; the granted ones checked below are filled in
    // from what the login asked for.
    FacebookLoginInterface::finish(FacebookLoginResult::success("tok"));
    EXPECT_TRUE(results.empty());  // never inside the call
    runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, FacebookLoginResult::Kind::success);
    EXPECT_EQ(results[0].grantedPermissions, (std::vector<std::string>{"public_profile", "email"}));
    EXPECT_FALSE(FacebookLoginInterface::isShown());

    // A different manager object logs out here, which works because the token is not held by the
    // object that obtained it.
    FacebookLoginManager().logOut();
    EXPECT_FALSE(FacebookAccessToken::current());
}

TEST_F(SignInServicesTest, FacebookAnswersGivenAheadEndTheNextLoginsInOrder) {
    // No login is waiting yet, so both answers are stored and handed out first in, first out.
    FacebookLoginInterface::finish(FacebookLoginResult::cancelled());
    FacebookLoginInterface::finish(FacebookLoginResult::failed("No network"));
    std::vector<FacebookLoginResult> results;
    FacebookLoginManager().logIn({"email"}, [&](const FacebookLoginResult& r) { results.push_back(r); });
    // The first login has already taken its stored answer, so starting this one does not end it as
    // failed: its result stays cancelled.
    FacebookLoginManager().logIn({"email"}, [&](const FacebookLoginResult& r) { results.push_back(r); });
    runUntilIdle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].kind, FacebookLoginResult::Kind::cancelled);
    EXPECT_EQ(results[1].kind, FacebookLoginResult::Kind::failed);
    EXPECT_EQ(results[1].errorDescription, "No network");
    EXPECT_FALSE(FacebookAccessToken::current());
    EXPECT_FALSE(FacebookLoginInterface::isShown());
}

TEST_F(SignInServicesTest, FacebookSecondLoginEndsTheShownOneAsFailed) {
    std::vector<int> order;
    FacebookLoginManager().logIn({}, [&](const FacebookLoginResult& r) {
        EXPECT_EQ(r.kind, FacebookLoginResult::Kind::failed);
        order.push_back(1);
    });
    // Two logins cannot be shown together. Starting this one fails the first, and the cancel below
    // then goes to the second. Both handlers run from the loop in that order.
    FacebookLoginManager().logIn({}, [&](const FacebookLoginResult&) { order.push_back(2); });
    FacebookLoginInterface::finish(FacebookLoginResult::cancelled());
    runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(SignInServicesTest, GraphRequestIsAnsweredByTheServiceAndRecorded) {
    // Both members may be empty at once: that is how an empty reply arrives, and it is not an
    // error.
    struct Outcome {
        std::optional<nlohmann::json> result;
        std::optional<std::string> error;
    };
    std::vector<Outcome> outcomes;
    auto record = [&](const std::optional<nlohmann::json>& r, const std::optional<std::string>& e) {
        outcomes.push_back({r, e});
    };
    // The first two requests differ in their fields, so the later check on "id, email" also shows
    // that the record follows the order of the calls.
    FacebookGraphRequest("me?", {{"fields", "id, email"}}, std::string("tok")).start(record);
    FacebookGraphRequest("me?", {{"fields", "id"}}, std::string("tok")).start(record);
    EXPECT_EQ(FacebookGraphService::waitingCount(), 2u);
    FacebookGraphService::answer(FacebookGraphReply::profile({{"id", "1"}, {"name", "Ann"}}));
    FacebookGraphService::answer(FacebookGraphReply::failed("Session expired"));
    FacebookGraphService::answer(FacebookGraphReply::empty());  // kept for the next request
    FacebookGraphRequest("me?", {}, std::string("tok")).start(record);
    // This one ends with an error of its own, as no answer is given for it. It is still recorded,
    // as the fourth entry, with hadToken false.
    FacebookGraphRequest("me?", {}, std::nullopt).start(record);  // no token: an error
    runUntilIdle();

    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].result->at("name"), "Ann");
    EXPECT_FALSE(outcomes[0].error);
    EXPECT_EQ(outcomes[1].error, "Session expired");
    EXPECT_FALSE(outcomes[2].result);
    EXPECT_FALSE(outcomes[2].error);
    EXPECT_TRUE(outcomes[3].error);

    const auto requests = FacebookGraphService::requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].graphPath, "me?");
    EXPECT_EQ(requests[0].parameters.at("fields"), "id, email");
    EXPECT_EQ(requests[0].httpMethod, "GET");
    EXPECT_TRUE(requests[0].hadToken);
    EXPECT_FALSE(requests[3].hadToken);
}

namespace {
// Stores user and error side by side. A cancelled sign-in leaves the user null and fills the
// error.
struct GoogleRecordingDelegate : GoogleSignInDelegate {
    std::vector<std::pair<std::shared_ptr<const GoogleUser>, std::optional<GoogleSignInError>>> outcomes;
    void didSignInFor(GoogleSignIn&, std::shared_ptr<const GoogleUser> user,
                      const std::optional<GoogleSignInError>& error) override {
        outcomes.emplace_back(user, error);
    }
};
}  // namespace

TEST_F(SignInServicesTest, GoogleSignInReportsTheUserOrTheErrorToTheDelegate) {
    auto delegate = std::make_shared<GoogleRecordingDelegate>();
    auto& google = GoogleSignIn::sharedInstance();
    google.setDelegate(delegate);

    google.signIn();
    EXPECT_TRUE(GoogleSignInInterface::isShown());
    // The answer does not reach the delegate until the loop runs, so the application is not called
    // back from inside this call.
    GoogleSignInInterface::signInAs({"g1", "Ann Lee", "ann@example.com", true, "http://127.0.0.1/p.png"});
    EXPECT_TRUE(delegate->outcomes.empty());
    runUntilIdle();
    ASSERT_EQ(delegate->outcomes.size(), 1u);
    EXPECT_EQ(delegate->outcomes[0].first->name, "Ann Lee");
    EXPECT_EQ(google.currentUser()->email, "ann@example.com");

    GoogleSignInInterface::cancel();  // kept: ends the next sign-in at once
    google.signIn();
    runUntilIdle();
    ASSERT_EQ(delegate->outcomes.size(), 2u);
    EXPECT_FALSE(delegate->outcomes[1].first);
    EXPECT_EQ(delegate->outcomes[1].second->localizedDescription, GoogleSignInInterface::kCancelledDescription);

    // A delegate that has gone hears nothing, and nothing breaks.
    google.signIn();
    // The sign-in is already under way when its delegate goes away. The delegate is held weakly,
    // so the failure has no receiver, and the interface must close all the same.
    delegate.reset();
    GoogleSignInInterface::fail("offline");
    runUntilIdle();
    EXPECT_FALSE(GoogleSignInInterface::isShown());
}

TEST_F(SignInServicesTest, GooglePictureLinkAtADimension) {
    GoogleUser withPicture{"g1", "Ann", "a@b.de", true, "http://host/pic.png"};
    EXPECT_EQ(withPicture.imageURL(120), "http://host/pic.png?sz=120");
    // The size joins an existing query with an ampersand; the link above had none, so there it
    // starts one with a question mark.
    GoogleUser withQuery{"g1", "Ann", "a@b.de", true, "http://host/pic?id=3"};
    EXPECT_EQ(withQuery.imageURL(120), "http://host/pic?id=3&sz=120");
    // The picture fields are left out here, so asking for a size gives no link at all.
    GoogleUser without{"g2", std::nullopt, "b@b.de"};
    EXPECT_FALSE(without.imageURL(120));
}
