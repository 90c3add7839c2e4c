/*
 * Drives the log-in and forgotten-password screens with text commands against a scripted back end,
 * with German as the app language. A reply is queued before the tap that asks for it, and the test
 * then waits for the request, the alert or the next screen before it looks at any state. The
 * refusal count in loginTime and the timed lock of the button belong to one screen object, so
 * several cases follow what happens to them when screens are pushed, popped or replaced. Time for
 * the lock is moved on with advance().
 */
#include "app/common/LoginDefaults.hpp"
#include "app/signin/ForgotPasswordViewController.hpp"
#include "app/signin/LoginViewController.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/TextField.hpp"
#include "SignInTestSupport.hpp"

using namespace norvanta;
using namespace signintest;
using platform::foundation::UserDefaults;

namespace {
// The wording matters: a third refusal locks the button only if its message speaks of trying 3
// times. A test that changes this text changes the outcome.
const char* kWrongPassword = "Incorrect password. You can try 3 times before the login locks.";

class LoginTest : public SignInTest {
protected:
    // The language is stored before any screen is built. Login is reached by a tap, so it lies
    // above the start screen, and the tests that tap btnBack rely on that.
    void SetUp() override {
        UserDefaults::standard().set("languageCode", "de");
        showStartScreen();
        ok("tap btnLogin");
        ASSERT_EQ(screenName(), "LoginViewController");
    }
    // Looks up the front screen on every call, so after navigating it can return a different
    // object. Keep the pointer to go on watching an earlier screen.
    std::shared_ptr<LoginViewController> login() { return front<LoginViewController>(); }
    static json refused(const std::string& message) { return {{"status", "0"}, {"message", message}}; }
    // A null argument leaves is_new_account out of the reply altogether instead of sending it as
    // null.
    static json accepted(json isNew) {
        json r = {{"status", "1"}, {"message", "Login successfully"},
                  {"user_data", json::array({{{"user_id", "7"}, {"userToken", "tok-7"}, {"email", "ann%40example.org"}}})}};
        if (!isNew.is_null()) r["is_new_account"] = isNew;
        return r;
    }
    // Types the credentials, taps login and waits for the answer's alert.
    void refusedLogin(const std::string& message) {
        backend.replyOnce("login", reply(refused(message)));
        // Requests from earlier refusals stay in the list, so the wait is for one more than
        // before: the third refusal finds 2 and waits for 3.
        const auto before = backend.requests("login").size();
        ok("type tfEmail ann@example.org");
        ok("type tfPassword wrong");
        ok("tap btnLogin");
        ASSERT_TRUE(waitForRequests("login", before + 1));
        ASSERT_TRUE(waitForAlert());
        EXPECT_EQ(alert()["title"], "Anmelden");
        EXPECT_EQ(alert()["message"], message);  // as received, not localised
        ok("alert OK");
    }
    // An element without a "touches" entry counts as unlocked.
    bool locked() { return element("btnLogin").value("touches", true) == false; }
};
}  // namespace

TEST_F(LoginTest, InvalidInputShowsOneLocalisedMessageAndSendsNothing) {
    struct Case {
        const char* email;
        const char* password;
        std::vector<std::string> acceptable;
    };
    // Spaces and a newline count as empty. With both fields empty either message is accepted, so
    // the order of the two checks is left open.
    for (const Case& c : {Case{"", "", {"E-Mail-Adresse ist leer", "Passwort ist leer"}},
                          Case{"   ", "secret", {"E-Mail-Adresse ist leer"}},
                          Case{"ann@example.org", " \n", {"Passwort ist leer"}},
                          Case{"ann@", "secret", {"E-Mail-Adresse ist ungültig"}}}) {
        SCOPED_TRACE(std::string(c.email) + "/" + c.password);
        // Set on the fields directly rather than typed by command, which keeps the blanks and the
        // newline exactly as written.
        login()->tfEmail->setText(c.email);
        login()->tfPassword->setText(c.password);
        ok("tap btnLogin");
        auto shown = alert();
        ASSERT_FALSE(shown.is_null());
        EXPECT_EQ(shown["title"], "Anmelden");
        EXPECT_NE(std::find(c.acceptable.begin(), c.acceptable.end(), shown["message"]), c.acceptable.end())
            << shown["message"];
        ok("alert OK");
    }
    // Input turned down on the device does not count towards the lock; only answers from the back
    // end do.
    EXPECT_EQ(login()->loginTime, 0);
    EXPECT_TRUE(backend.requests("login").empty());
}

TEST_F(LoginTest, TheThirdRefusalThatSaysTryThreeTimesLocksTheButtonForSixtySeconds) {
    refusedLogin(kWrongPassword);
    refusedLogin(kWrongPassword);
    EXPECT_EQ(login()->loginTime, 2);
    EXPECT_FALSE(locked());
    refusedLogin(kWrongPassword);
    EXPECT_EQ(login()->loginTime, 3);
    EXPECT_TRUE(locked());

    // Locked: the button ignores touches, everything else keeps working.
    auto tap = run("tap btnLogin");
    EXPECT_FALSE(tap.ok);
    EXPECT_TRUE(alert().is_null());
    ok("type tfPassword another");
    ok("tap btnShowHide");
    EXPECT_FALSE(login()->tfPassword->isSecureTextEntry);
    // Still the three from before the lock: the ignored tap sent nothing.
    EXPECT_EQ(backend.requests("login").size(), 3u);

    // A few seconds passed while the commands settled; the lock holds until 60 s are up.
    advance(50);
    EXPECT_TRUE(locked());
    // The 50 seconds plus the few already spent stay below 60; these 10 bring the total to at
    // least 60.
    advance(10);
    EXPECT_FALSE(locked());
    EXPECT_EQ(login()->loginTime, 0);
    refusedLogin(kWrongPassword);  // counting starts again
    EXPECT_EQ(login()->loginTime, 1);
    // Twice the length of the lock. A repeating timer would have set the new count of 1 back to 0
    // by now.
    advance(120);
    EXPECT_EQ(login()->loginTime, 1) << "the lock-out timer fires once";
}

TEST_F(LoginTest, OnlyTheThirdRefusalCanLockAndAnUnknownAddressRestartsTheCount) {
    refusedLogin(kWrongPassword);
    refusedLogin("Temporary error occured");
    refusedLogin("Temporary error occured");  // third, without the words: no lock-out
    EXPECT_FALSE(locked());
    refusedLogin(kWrongPassword);  // fourth: too late to lock
    EXPECT_FALSE(locked());
    // The count runs on past 3 without a reset, so the words about three tries have to arrive with
    // exactly the third refusal.
    EXPECT_EQ(login()->loginTime, 4);

    refusedLogin("Email does not exist.");
    EXPECT_EQ(login()->loginTime, 0);
    refusedLogin(kWrongPassword);
    refusedLogin(kWrongPassword);
    // The count goes from 2 to 3 and the words are present, so the button locks; the unknown
    // address then sets the count to 0. Resetting first would have kept it from reaching 3.
    refusedLogin("Email does not exist. You can try 3 times.");  // both: locks, count restarts
    EXPECT_TRUE(locked());
    EXPECT_EQ(login()->loginTime, 0);
    advance(60.5);
    EXPECT_FALSE(locked());
}

TEST_F(LoginTest, LeavingDuringALockOutGivesAFreshLoginScreenAndTheOldOneKeepsItsState) {
    for (int i = 0; i < 3; ++i) refusedLogin(kWrongPassword);
    ASSERT_TRUE(locked());
    // Keeps the old screen alive after it leaves the front, so that its lock can be compared with
    // the new screen's clean state.
    auto lockedScreen = login();
    ok("tap lblNotRegistered");
    ASSERT_EQ(screenName(), "RegisterViewController");
    ok("tap lblAlreadyRegistered");
    ASSERT_EQ(screenName(), "LoginViewController");
    EXPECT_NE(login(), lockedScreen);
    EXPECT_FALSE(locked());
    EXPECT_EQ(login()->loginTime, 0);
    EXPECT_FALSE(lockedScreen->btnLogin->isUserInteractionEnabled);

    ok("tap btnBack");  // back to the start screen: both login screens go
    // Once the stack has dropped the screen, the test's own pointer is the last owner. That it
    // expires shows the pending lock timer does not keep the screen alive.
    std::weak_ptr<LoginViewController> gone = lockedScreen;
    lockedScreen.reset();
    EXPECT_TRUE(gone.expired());
    ok("tap btnLogin");
    EXPECT_FALSE(locked());
    // Passes the end of the old lock after its screen is gone, so a timer still due has to cope
    // without it.
    advance(61);
}

TEST_F(LoginTest, TheAccountFlagChoosesTheSignedInPartOrProfileCompletion) {
    // A standing reply rather than a single one, because both rounds of the loop open profile
    // completion.
    backend.reply("get_profile", reply({{"status", "0"}, {"message", "User does not exist!"}}));
    // A flag of 1 and a reply without the flag lead to the same place, profile completion; the 0
    // further down opens the tabs.
    for (json isNew : {json(1), json(nullptr)}) {
        SCOPED_TRACE(isNew.dump());
        backend.replyOnce("login", reply(accepted(isNew)));
        ok("type tfEmail ann@example.org");
        ok("type tfPassword right");
        ok("tap btnLogin");
        ASSERT_TRUE(waitForScreen("ProfileRegisterViewController"));
        EXPECT_EQ(UserDefaults::standard().string("RegisterStatus"), "In_Progress");
        ok("back");
        ASSERT_EQ(screenName(), "LoginViewController");
    }
    backend.replyOnce("login", reply(accepted(0)));
    // Nothing is typed this time. The login screen was only covered by the pushed one and still
    // holds the address and password, as the request body below confirms.
    ok("tap btnLogin");
    ASSERT_TRUE(waitUntil([&] { return rootName() == "TabsController"; }));
    EXPECT_EQ(UserDefaults::standard().string("RegisterStatus"), "Success");
    EXPECT_EQ(LoginDefaults().userId(), "7");
    auto body = backend.requests("login").back().json();
    EXPECT_EQ(body["email"], "ann@example.org");
    EXPECT_EQ(body["password"], "right");
}

TEST_F(LoginTest, ThePasswordEyeShowsWithTextAndResetsWhenTheFieldEmpties) {
    EXPECT_TRUE(element("btnShowHide").is_null());  // hidden while the field is empty
    ok("type tfPassword abc");
    EXPECT_FALSE(element("btnShowHide").is_null());
    ok("tap btnShowHide");
    EXPECT_FALSE(login()->tfPassword->isSecureTextEntry);
    // The tag follows the eye's state: 1 while the password is readable, 0 while it is masked.
    EXPECT_EQ(login()->btnShowHide->tag, 1);
    EXPECT_EQ(login()->imgShowHide->image->name(), "ic_show_password");
    ok("type tfPassword ");  // cleared
    EXPECT_TRUE(element("btnShowHide").is_null());
    // Masking and tag have to return together when the field empties, so that the next tap starts
    // from the masked state and reveals.
    EXPECT_TRUE(login()->tfPassword->isSecureTextEntry);
    EXPECT_EQ(login()->btnShowHide->tag, 0);
    ok("type tfPassword x");
    ok("tap btnShowHide");
    EXPECT_FALSE(login()->tfPassword->isSecureTextEntry) << "the next tap reveals again";
}

TEST_F(LoginTest, ForgottenPasswordConfirmsSuccessAndLeavesTheLoginStateAlone) {
    // Leaves a count of 2 on the login screen, which stays on the stack underneath and is checked
    // again at the end.
    for (int i = 0; i < 2; ++i) refusedLogin(kWrongPassword);
    ok("tap lblForgotPassword");
    ASSERT_EQ(screenName(), "ForgotPasswordViewController");

    // Both inputs are turned down on the device, one as blank and one for lacking the @, so no
    // request goes out. The alert title is empty here, unlike on the login screen.
    for (const auto& [text, message] : {std::pair{"  ", "E-Mail-Adresse ist leer"}, {"ann.example.org", "E-Mail-Adresse ist ungültig"}}) {
        ok(std::string("type tfpTextfiled ") + text);
        ok("tap btnSend");
        EXPECT_EQ(alert()["title"], "");
        EXPECT_EQ(alert()["message"], message);
        ok("alert OK");
    }
    EXPECT_TRUE(backend.requests("forgot_password").empty());

    backend.replyOnce("forgot_password", reply({{"status", "0"}, {"message", "Email does not exist."}}));
    ok("type tfpTextfiled ann@example.org");
    ok("tap btnSend");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()["message"], "Email does not exist.");
    ok("alert OK");
    EXPECT_EQ(screenName(), "ForgotPasswordViewController");
    // The address survives a refusal, and the second tap on btnSend depends on it because nothing
    // is typed again.
    EXPECT_EQ(element("tfpTextfiled")["text"], "ann@example.org");

    backend.replyOnce("forgot_password", reply({{"status", "1"}, {"message", "Mail sent"}}));
    ok("tap btnSend");
    ASSERT_TRUE(waitForAlert());
    // On success the app shows its own localised sentence in place of the back end's "Mail sent";
    // the refusal above was shown as received.
    EXPECT_EQ(alert()["message"], "Wir haben dir ein neues Passwort geschickt");
    EXPECT_EQ(alert()["buttons"], json::array({"OK"}));
    EXPECT_EQ(screenName(), "ForgotPasswordViewController") << "only OK goes back";
    ok("alert OK");
    EXPECT_EQ(screenName(), "LoginViewController");
    EXPECT_EQ(login()->loginTime, 2);
    EXPECT_EQ(backend.requests("forgot_password").back().json()["email"], "ann@example.org");
}

TEST_F(LoginTest, ForgottenPasswordReportsANetworkFailureAndStays) {
    ok("tap lblForgotPassword");
    // Stopped only after the screen is open, so the request itself fails and there is no reply to
    // read.
    backend.stop();
    ok("type tfpTextfiled ann@example.org");
    ok("tap btnSend");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()["message"], "Temporary error occured");
    ok("alert OK");
    ok("tap btnBack");
    EXPECT_EQ(screenName(), "LoginViewController");
}
