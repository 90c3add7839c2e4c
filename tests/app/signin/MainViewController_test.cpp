/*
 * Exercises the start screen: its language switch, its legal links, and sign-in with Facebook and
 * Google. The Facebook path runs in steps: the button opens the login interface unless a token is
 * already current, the graph service delivers the profile, the picture is loaded, and then
 * register goes to the back end. The account state in that reply chooses between profile
 * completion and the tabs. The tests supply the answer to each step themselves, so tokens and
 * back-end replies must be in place before the action that uses them.
 */
#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/Theme.hpp"
#include "app/signin/LoginViewController.hpp"
#include "app/signin/MainViewController.hpp"
#include "app/signin/ProfileRegisterViewController.hpp"
#include "app/signin/RegisterViewController.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/signin/FacebookGraphRequest.hpp"
#include "platform/services/signin/FacebookGraphService.hpp"
#include "platform/services/signin/FacebookLoginInterface.hpp"
#include "platform/services/signin/FacebookLoginManager.hpp"
#include "platform/services/signin/GoogleSignIn.hpp"
#include "platform/services/signin/GoogleSignInInterface.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/Screen.hpp"
#include "SignInTestSupport.hpp"
#include "support/TestImages.hpp"
#include "platform/graphics/ImageCodec.hpp"

using namespace norvanta;
using namespace signintest;
using platform::foundation::UserDefaults;
namespace services = platform::services;

namespace {
class StartScreenTest : public SignInTest {
protected:
    // The start screen is the bottom of the stack, so it can be reached while others lie above it.
    // The result is null when there is no stack, and at(0) throws if the stack is empty.
    std::shared_ptr<MainViewController> start() {
        return stack() ? std::dynamic_pointer_cast<MainViewController>(stack()->viewControllers().at(0)) : nullptr;
    }
};
}  // namespace

TEST_F(StartScreenTest, TheLanguageSwitchStoresTheChoiceAndRelabelsTheScreenAtOnce) {
    // Stored before the screen is built, because the switch takes its first position from it: on
    // for "de", off for "en".
    UserDefaults::standard().set("languageCode", "de");
    showStartScreen();
    EXPECT_EQ(element("languageSwicth")["on"], true);
    EXPECT_EQ(element("btnLogin")["text"], "Mit E-Mail anmelden");
    EXPECT_EQ(element("lblLanguage")["text"], "Deutsch");

    // The labels are read straight after the command, on the same screen object, so the new
    // language must apply without reopening the screen.
    ok("switch languageSwicth off");
    EXPECT_EQ(UserDefaults::standard().string("languageCode"), "en");
    EXPECT_EQ(element("btnLogin")["text"], "Log in with e-mail");
    EXPECT_EQ(element("btnFb")["text"], "Log in with Facebook");
    EXPECT_EQ(element("btnGmail")["text"], "Log in with Google");
    EXPECT_EQ(element("lblNotRegistered")["text"], "Not registered yet? Sign up here");

    ok("switch languageSwicth on");
    EXPECT_EQ(UserDefaults::standard().string("languageCode"), "de");
    EXPECT_EQ(element("btnGmail")["text"], "Mit Google anmelden");
}

TEST_F(StartScreenTest, AStoredEnglishShowsTheSwitchOffAndTheTermsSentenceUnderlinesOnlyItsLinks) {
    UserDefaults::standard().set("languageCode", "en");
    showStartScreen();
    EXPECT_EQ(element("languageSwicth")["on"], false);
    const auto& terms = start()->lblTermsPolicies->attributedText();
    ASSERT_TRUE(terms);
    const std::string intro = "By continuing you accept our ";
    EXPECT_EQ(terms->string(), intro + "Terms of Use and Privacy Policy");
    auto underlined = [&](const std::string& piece) {
        auto at = terms->string().find(piece);
        // Tests each character, so a link that is underlined only in part fails.
        for (std::size_t i = at; i < at + piece.size(); ++i)
            if (!terms->isUnderlinedAt(i)) return false;
        return true;
    };
    EXPECT_TRUE(underlined("Terms of Use"));
    EXPECT_TRUE(underlined("Privacy Policy"));
    EXPECT_FALSE(terms->isUnderlinedAt(0));
    // This finds the blank directly after "Terms of Use", which catches an underline that runs on
    // past the first link.
    EXPECT_FALSE(terms->isUnderlinedAt(terms->string().find(" and ")));
    EXPECT_TRUE(start()->lblNotRegistered->attributedText()->isUnderlinedAt(0));
}

TEST_F(StartScreenTest, TermsAndPrivacyOpenTheWebSitesPagesAndEachLinkPushesAFreshScreen) {
    showStartScreen();
    ok("tap btnTerms");
    ok("tap btnPrivacy");
    const auto& links = platform::ui::Application::shared().openedLinks();
    ASSERT_EQ(links.size(), 2u);
    // The page path is appended directly, so hostLink() has to end with a slash.
    EXPECT_EQ(links[0], backend.hostLink() + "legal/termsofuse.html");
    EXPECT_EQ(links[1], backend.hostLink() + "legal/privacypolicy.html");

    ok("tap btnLogin");
    auto firstLogin = front<LoginViewController>();
    ASSERT_TRUE(firstLogin);
    ok("back");
    ok("tap btnLogin");
    // firstLogin still owns the earlier screen, so a new one cannot be given the same address and
    // the comparison is reliable.
    EXPECT_NE(front<LoginViewController>(), firstLogin);
    ok("tap btnBack");
    auto r = run("tap lblNotRegistered");
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(front<RegisterViewController>());
    // The start screen and the registration screen: the login screen left the stack with btnBack.
    EXPECT_EQ(stack()->viewControllers().size(), 2u);
}

TEST_F(StartScreenTest, OnLargerPhonesTheLeadingSpaceKeepsItsValue) {
    showStartScreen();
    EXPECT_EQ(start()->leadingConstarint->constant(), 40.0);
}

TEST(StartScreenSmallPhone, OnA568PointPhoneTheLeadingSpaceNarrowsTo5) {
    // The size must be set before the view loads, since the leading space is settled by then: 40
    // on the default phone, 5 at a height of 568.
    platform::ui::Screen::main().configure({320, 568});
    ScreenSize::forgetFirstReadForTesting();  // earlier cases in this process read the default phone
    testsupport::TempFolder folder;
    auto screen = std::make_shared<MainViewController>();
    screen->loadViewIfNeeded();
    EXPECT_EQ(screen->leadingConstarint->constant(), 5.0);
}

// --- Facebook --------------------------------------------------------------------------

namespace {
class FacebookTest : public StartScreenTest {
protected:
    void SetUp() override {
        auto png = platform::graphics::encodePNG(testsupport::solidBitmap(4, 4, 0, 0, 255));
        // Built from the byte range, so zero bytes inside the PNG do not cut the string short.
        picture = std::string(png->begin(), png->end());
        // The handler captures the fixture and reads the picture at request time, so the member
        // has to be filled first and outlive the requests. Other paths are declined with nullopt.
        backend.setGetHandler([this](const std::string& path) -> std::optional<devbackend::ScriptedReply> {
            if (path == "/fb/ann.png") return devbackend::ScriptedReply::text(picture, 200, "image/png");
            return std::nullopt;
        });
        showStartScreen();
    }
    // The picture address points at the test's own back end, so loading the profile picture ends
    // up in the GET handler above.
    json graphProfile() const {
        return {{"id", "10001"},
                {"name", "Ann Müller"},
                {"email", "ann@example.org"},
                {"gender", "female"},
                {"birthday", "01/02/1990"},
                {"picture", {{"data", {{"url", backend.hostLink() + "fb/ann.png"}}}}}};
    }
    // The flag is the text "true" or "false" in this reply, whereas the login tests send the
    // numbers 1 and 0.
    static json registered(const char* isNew) {
        return {{"status", "1"}, {"message", "Registered successfully"}, {"is_new_account", isNew},
                {"user_id", "41"}, {"userToken", "tok-41"}};
    }
    std::string picture;
};
}  // namespace

TEST_F(FacebookTest, ANewAccountSendsTheFacebookBodyAndOpensProfileCompletion) {
    // Both replies are queued before the tap, since register follows on its own once the profile
    // and the picture have arrived.
    backend.replyOnce("register", reply(registered("true")));
    backend.reply("get_profile", reply({{"status", "0"}, {"message", "User does not exist!"}}));
    ok("tap btnFb");
    EXPECT_TRUE(services::FacebookLoginInterface::isShown());
    EXPECT_EQ(services::FacebookLoginInterface::requestedPermissions().size(), 5u);
    services::FacebookLoginInterface::finish(services::FacebookLoginResult::success("fb-secret"));
    // Gives the graph request time to go out after the login result, before the list of requests
    // is read.
    settle();
    auto graph = services::FacebookGraphService::requests();
    ASSERT_EQ(graph.size(), 1u);
    EXPECT_EQ(graph[0].graphPath, "me?");
    EXPECT_EQ(graph[0].parameters.at("fields"), MainViewController::kGraphFields);
    EXPECT_TRUE(graph[0].hadToken);

    json profile = graphProfile();
    profile.erase("gender");  // a field the reply lacks
    services::FacebookGraphService::answer(services::FacebookGraphReply::profile(profile));
    ASSERT_TRUE(waitForScreen("ProfileRegisterViewController"));
    auto body = backend.requests("register").at(0).json();
    EXPECT_EQ(body["register_type"], "facebook");
    // The address is percent-encoded in this body, with %40 for the @, while the umlaut in the
    // username below goes out unchanged.
    EXPECT_EQ(body["email"], "ann%40example.org");
    EXPECT_EQ(body["username"], "Ann Müller");
    EXPECT_EQ(body["gender"], "");  // never the text "null"
    // Empty although the profile contains a birthday: no age is worked out from it.
    EXPECT_EQ(body["user_age"], "");
    EXPECT_EQ(body["profilePic"], backend.hostLink() + "fb/ann.png");
    EXPECT_EQ(stack()->viewControllers().size(), 2u);  // pushed above the start screen
    ASSERT_TRUE(start());
    // The loaded picture stays on the start screen, and having a bitmap shows that its bytes were
    // really decoded.
    ASSERT_TRUE(start()->selectedImage);
    EXPECT_TRUE(start()->selectedImage->bitmap());
}

TEST_F(FacebookTest, AnExistingAccountRefreshesItsProfileAndOpensTheSignedInPart) {
    services::FacebookAccessToken::setCurrent("fb-secret");  // no login interface needed
    // The answer is provided ahead of the request here, so the tap runs through the graph step
    // without a pause.
    services::FacebookGraphService::answer(services::FacebookGraphReply::profile(graphProfile()));
    backend.replyOnce("register", reply(registered("false")));
    // Held from the start because the tabs replace the root later, and the wait for the overlay
    // still needs this screen's view.
    auto screen = start();
    ok("tap btnFb");
    EXPECT_FALSE(services::FacebookLoginInterface::isShown());
    // get_profile goes out only after register has been accepted, so this wait covers both
    // requests. The overlay check then waits for the refresh to finish before the results are
    // read.
    ASSERT_TRUE(waitForRequests("get_profile", 1));
    ASSERT_TRUE(waitForOverlayGone(screen->view()));
    EXPECT_EQ(backend.requests("get_profile").at(0).json()["user_id"], "41");
    EXPECT_EQ(rootName(), "TabsController");
    EXPECT_EQ(UserDefaults::standard().string("RegisterStatus"), "Success");
    EXPECT_EQ(LoginDefaults().userId(), "41");
}

TEST_F(FacebookTest, CancelledLoginsGraphErrorsAndPictureFailuresSendNothingAndShowNothing) {
    platform::runtime::LogCapture log;
    ok("tap btnFb");
    services::FacebookLoginInterface::finish(services::FacebookLoginResult::cancelled());
    settle();
    EXPECT_TRUE(services::FacebookGraphService::requests().empty());
    EXPECT_TRUE(alert().is_null());
    ok("tap btnFb");  // the screen still takes touches: no overlay was left behind
    services::FacebookLoginInterface::finish(services::FacebookLoginResult::failed("No network"));
    settle();

    // With a current token the next three taps skip the login interface and reach the graph step,
    // which fails in turn with an error, an empty reply and a picture that cannot be loaded.
    services::FacebookAccessToken::setCurrent("fb-secret");
    services::FacebookGraphService::answer(services::FacebookGraphReply::failed("Session expired"));
    ok("tap btnFb");
    services::FacebookGraphService::answer(services::FacebookGraphReply::empty());
    ok("tap btnFb");
    json unreachable = graphProfile();
    // A loopback port where no server is expected, so the picture fails to load without any
    // traffic leaving the machine.
    unreachable["picture"]["data"]["url"] = "http://127.0.0.1:1/gone.png";
    services::FacebookGraphService::answer(services::FacebookGraphReply::profile(unreachable));
    ok("tap btnFb");
    // The picture loads in the background, so its failure has to be waited for before checking
    // that the screen is usable.
    EXPECT_TRUE(waitUntil([&] { return log.contains("ERRor ::"); }));
    ok("tap btnLogin");  // usable again: every overlay went away
    EXPECT_EQ(screenName(), "LoginViewController");
    // The unreachable picture came with a complete profile and still nothing was sent: register
    // waits for the picture to succeed.
    EXPECT_TRUE(backend.requests("register").empty());
    EXPECT_TRUE(alert().is_null());
    EXPECT_TRUE(log.contains("Session expired"));
    EXPECT_FALSE(log.contains("fb-secret"));
}

TEST_F(FacebookTest, ARefusalShowsTheBackEndsMessageUnderTheLocalisedTitleAndANamelessReplyStaysSignedOut) {
    // Changed after the start screen was built, so the German title below shows that the alert
    // looks up its text when it appears.
    UserDefaults::standard().set("languageCode", "de");
    services::FacebookAccessToken::setCurrent("fb-secret");
    services::FacebookGraphService::answer(services::FacebookGraphReply::profile(graphProfile()));
    backend.replyOnce("register", reply({{"status", "0"}, {"message", "Your account has been deactivated."}}));
    ok("tap btnFb");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()["title"], "Registrierung");
    EXPECT_EQ(alert()["message"], "Your account has been deactivated.");
    ok("alert OK");

    // Accepted without an account state: nothing was stored, so no signed-in part opens.
    services::FacebookGraphService::answer(services::FacebookGraphReply::profile(graphProfile()));
    // A status of 1 alone does not sign anyone in. Without is_new_account, user_id and userToken
    // the message is shown and the start screen stays.
    backend.replyOnce("register", reply({{"status", "1"}, {"message", "Please try again later"}}));
    ok("tap btnFb");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()["message"], "Please try again later");
    EXPECT_EQ(screenName(), "MainViewController");
    // The key must be absent, not merely different from "Success", to show that this path wrote no
    // account state.
    EXPECT_FALSE(UserDefaults::standard().hasKey("RegisterStatus"));
    EXPECT_FALSE(LoginDefaults().userId());
}

TEST_F(FacebookTest, TheGoogleButtonShowsTheSignInFromThisScreen) {
    ok("tap btnGmail");
    EXPECT_TRUE(services::GoogleSignInInterface::isShown());
    // The cast turns the screen's pointer into one to its delegate interface. With several base
    // classes the two addresses can differ, so both sides are compared as the same type.
    EXPECT_EQ(services::GoogleSignIn::sharedInstance().uiDelegate().get(),
              static_cast<services::GoogleSignInUIDelegate*>(start().get()));
}
