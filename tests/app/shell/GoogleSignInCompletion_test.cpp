/*
 * Follows a Google sign-in from the button on the start screen to the screen that comes after it.
 * The scripted sign-in hands over a user, the application sends a register request to the test
 * backend, and the answer decides the route: a new account goes to profile completion, an existing
 * one to the tab container, and a refusal to an alert. Replies must be queued before the sign-in
 * starts. The checks then look at the request body, the stored state and the screen shown.
 */
#include "app/common/LoginDefaults.hpp"
#include "app/signin/MainViewController.hpp"
#include "app/signin/SignInTestSupport.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/signin/GoogleSignIn.hpp"
#include "platform/services/signin/GoogleSignInInterface.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "support/TestImages.hpp"

using namespace norvanta;
using namespace signintest;
using platform::database::DatabaseTestHooks;
using platform::foundation::UserDefaults;
namespace services = platform::services;

namespace {
class GoogleSignInTest : public SignInTest {
protected:
    void SetUp() override {
        auto png = platform::graphics::encodePNG(testsupport::solidBitmap(4, 4, 0, 255, 0));
        picture = std::string(png->begin(), png->end());
        backend.setGetHandler([this](const std::string& path) -> std::optional<devbackend::ScriptedReply> {
            // Counted before the path is compared, so a fetch of an unexpected picture is noticed
            // too.
            ++pictureFetches;
            if (path == "/g/ann") return devbackend::ScriptedReply::text(picture, 200, "image/png");
            return std::nullopt;
        });
        // Set before the start screen is shown; the German alert title in the refusal test depends
        // on it.
        UserDefaults::standard().set("languageCode", "de");
        services::GoogleSignIn::sharedInstance().setDelegate(appDelegatePointer());
        // A standing answer for the profile fetch that follows an existing account's sign-in.
        backend.reply("get_profile", reply({{"status", "0"}, {"message", "User does not exist!"}}));
        showStartScreen();
    }
    void signInAs(services::GoogleUser user) {
        ok("tap btnGmail");
        // An ASSERT in a helper only leaves the helper, so after a failure here the calling test
        // carries on to its own waits.
        ASSERT_TRUE(services::GoogleSignInInterface::isShown());
        services::GoogleSignInInterface::signInAs(std::move(user));
        settle();
    }
    services::GoogleUser ann() const {
        return {"g-1", std::string("Ann Lee"), "ann@example.org", true, backend.hostLink() + "g/ann"};
    }
    // The flag is passed as text, "true" or "false", and picks between profile completion and the
    // tab container.
    static json registered(const char* isNew) {
        return {{"status", "1"}, {"message", "Registered successfully"}, {"is_new_account", isNew},
                {"user_id", "52"}, {"userToken", "tok-52"}};
    }
    std::string picture;
    // Atomic so that the get handler may count on a different thread from the one the test reads
    // on.
    std::atomic<int> pictureFetches{0};
};
}  // namespace

TEST_F(GoogleSignInTest, ANewAccountGetsDefaultNotificationSettingsAndProfileCompletion) {
    backend.replyOnce("register", reply(registered("true")));
    signInAs(ann());
    ASSERT_TRUE(waitForScreen("ProfileRegisterViewController"));
    EXPECT_EQ(pictureFetches, 1);
    auto body = backend.requests("register").at(0).json();
    EXPECT_EQ(body["register_type"], "gmail");
    EXPECT_EQ(body["username"], "Ann Lee");
    // The address is sent percent-encoded, with %40 for the at sign, while the name above goes out
    // as it is.
    EXPECT_EQ(body["email"], "ann%40example.org");
    // The size is added to the link as a query, so the backend gets the link to a scaled picture.
    EXPECT_EQ(body["profilePic"], backend.hostLink() + "g/ann?sz=120");
    EXPECT_EQ(body["verify_status"], "1");
    EXPECT_EQ(DatabaseTestHooks::dump("Notifications/52"),
              json({{"noti_status", "online"}, {"tone", "on"}, {"vibrate", "on"}, {"message", "on"}}));
    EXPECT_EQ(stack()->viewControllers().size(), 2u);  // pushed over the start screen
    EXPECT_EQ(UserDefaults::standard().string("RegisterStatus"), "In_Progress");  // by the profile screen
    ASSERT_TRUE(appDelegate().selctedImage);
    // Four pixels is the width of the bitmap made in SetUp, so this is the picture fetched from
    // the backend and not a placeholder.
    EXPECT_EQ(appDelegate().selctedImage->width, 4);
}

TEST_F(GoogleSignInTest, ANameThatIsNoUTF8ArrivesRepairedAndTheSignInGoesOn) {
    backend.replyOnce("register", reply(registered("true")));
    auto user = ann();
    // Two separate faults: FF never occurs in UTF-8, and C3 needs a second byte but is followed by
    // a space. Each becomes one replacement character, EF BF BD.
    user.name = "Ann \xFF\xC3 Lee";
    // E2 82 is the start of a three-byte character cut short. The two bytes together become a
    // single replacement character, which is then percent-encoded as %EF%BF%BD.
    user.email = "ann\xE2\x82@example.org";
    signInAs(std::move(user));
    ASSERT_TRUE(waitForScreen("ProfileRegisterViewController"));
    auto body = backend.requests("register").at(0).json();
    EXPECT_EQ(body["username"], "Ann \xEF\xBF\xBD\xEF\xBF\xBD Lee");
    EXPECT_EQ(body["email"], "ann%EF%BF%BD%40example.org");
}

TEST_F(GoogleSignInTest, AnExistingAccountReplacesTheWholeStackWithTheTabContainer) {
    backend.replyOnce("register", reply(registered("false")));
    // Held weakly, because a strong reference would itself keep the old stack alive and the expiry
    // check below could not pass.
    std::weak_ptr<platform::ui::ViewController> startStack = window->rootViewController();
    // The view is kept so that the test can still watch its overlay after the window has changed
    // its root.
    auto startView = window->rootViewController()->view();
    signInAs(ann());
    ASSERT_TRUE(waitUntil([&] { return rootName() == "TabsController"; }));
    EXPECT_TRUE(startStack.expired());
    ASSERT_TRUE(waitForOverlayGone(startView));  // the profile fetch has been answered
    EXPECT_EQ(UserDefaults::standard().string("RegisterStatus"), "Success");
    ASSERT_TRUE(waitForRequests("get_profile", 1));
    EXPECT_EQ(backend.requests("get_profile").at(0).json()["user_id"], "52");
}

TEST_F(GoogleSignInTest, AProfileWithoutPictureOrNameSendsNeitherAndFetchesNothing) {
    platform::runtime::LogCapture log;
    backend.replyOnce("register", reply(registered("false")));
    auto startView = window->rootViewController()->view();
    // The name is absent and the remaining members keep their defaults, so there is no picture
    // link to send or fetch.
    signInAs({"g-2", std::nullopt, "bob@example.org"});
    ASSERT_TRUE(waitUntil([&] { return rootName() == "TabsController"; }));
    ASSERT_TRUE(waitForOverlayGone(startView));
    auto body = backend.requests("register").at(0).json();
    EXPECT_FALSE(body.contains("username"));
    EXPECT_FALSE(body.contains("profilePic"));
    // An exact count, so a field sent by mistake as an empty or null value would show up here.
    EXPECT_EQ(body.size(), 15u);
    EXPECT_EQ(pictureFetches, 0);
    EXPECT_FALSE(log.contains("ERRor ::"));
}

TEST_F(GoogleSignInTest, AnUnreachablePictureIsLoggedAndTheSignUpGoesOn) {
    platform::runtime::LogCapture log;
    backend.replyOnce("register", reply(registered("false")));
    auto user = ann();
    // A loopback port where no server is expected, so the fetch fails without leaving the machine.
    // The link is still sent to the backend with its size query.
    user.imageLink = "http://127.0.0.1:1/gone";
    auto startView = window->rootViewController()->view();
    signInAs(user);
    ASSERT_TRUE(waitUntil([&] { return rootName() == "TabsController"; }));
    ASSERT_TRUE(waitForOverlayGone(startView));
    EXPECT_TRUE(log.contains("ERRor ::"));
    EXPECT_EQ(backend.requests("register").at(0).json()["profilePic"], "http://127.0.0.1:1/gone?sz=120");
}

TEST_F(GoogleSignInTest, ARefusalOrANamelessAnswerShowsOneAlertAndLeavesTheStartScreenUsable) {
    // The second answer reports status 1 but has no user id. It must be treated like a refusal,
    // with its message shown and nobody signed in.
    for (const json& answer : {json{{"status", "0"}, {"message", "Your account has been deactivated."}},
                               json{{"status", "1"}, {"message", "Try again later"}}}) {
        SCOPED_TRACE(answer.dump());
        backend.replyOnce("register", reply(answer));
        signInAs(ann());
        ASSERT_TRUE(waitForAlert());
        EXPECT_EQ(alert()["title"], "Registrierung");
        EXPECT_EQ(alert()["message"], answer["message"]);
        // The alert has to be closed before the next round can tap the Google button again.
        ok("alert OK");
        EXPECT_EQ(screenName(), "MainViewController");
        EXPECT_FALSE(LoginDefaults().userId());
        EXPECT_TRUE(DatabaseTestHooks::dump("Notifications").is_null());
    }
    // Another button still works after two failures, so no overlay or alert is left covering the
    // screen.
    ok("tap btnLogin");
    EXPECT_EQ(screenName(), "LoginViewController");
}

TEST_F(GoogleSignInTest, ACancelledSignInOnlyLogs) {
    platform::runtime::LogCapture log;
    ok("tap btnGmail");
    services::GoogleSignInInterface::cancel();
    settle();
    EXPECT_TRUE(log.contains(services::GoogleSignInInterface::kCancelledDescription));
    // Cancelling must stop the flow before the backend hears of it.
    EXPECT_TRUE(backend.requests("register").empty());
    EXPECT_TRUE(alert().is_null());
    EXPECT_EQ(screenName(), "MainViewController");
}
