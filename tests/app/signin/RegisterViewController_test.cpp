/*
 * Drives the sign-up form and checks its local validation, the body of the register request and
 * the reaction to each kind of answer. Refused input stops at an alert and sends nothing. An
 * accepted request leads to a popup or to an alert, depending on whether the answer carries
 * is_new_account as a string. In neither case may credentials be left in the login defaults.
 */
#include "app/common/LoginDefaults.hpp"
#include "app/signin/RegisterViewController.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/TextField.hpp"
#include "SignInTestSupport.hpp"

using namespace norvanta;
using namespace signintest;
using platform::foundation::UserDefaults;

namespace {
// Reaches the form through the start screen, so the navigation stack beneath it is the one a user
// would have. That stack is what later lets the tests leave for other screens.
class RegisterTest : public SignInTest {
protected:
    void SetUp() override {
        UserDefaults::standard().set("languageCode", "de");
        showStartScreen();
        ok("tap lblNotRegistered");
        ASSERT_EQ(screenName(), "RegisterViewController");
    }
    std::shared_ptr<RegisterViewController> screenObject() { return front<RegisterViewController>(); }
    // Sets the fields directly, because the command line would trim the spaces that some passwords
    // need.
    void fill(const std::string& email, const std::string& password, const std::string& confirmation) {
        auto s = screenObject();
        s->tfEmail->setText(email);
        s->tfPassword->setText(password);
        s->tfConPass->setText(confirmation);
    }
    // Both ids have to be among the shown elements; element() gives null for one that is not
    // there.
    bool popupShown() { return !element("alertView").is_null() && !element("spamMessage").is_null(); }
};
}  // namespace

TEST_F(RegisterTest, InvalidFormsShowOneLocalisedMessageAndSendNothing) {
    struct Case {
        const char* email;
        const char* password;
        const char* confirmation;
        // Several messages are allowed where several fields are empty, so the order of the checks
        // stays open.
        std::vector<std::string> acceptable;
    };
    // A blank email counts as empty, but passwords are compared exactly: "pw " differs from "pw"
    // by its space and "PW" by its case.
    for (const Case& c :
         {Case{"", "", "", {"E-Mail-Adresse ist leer", "Passwort ist leer", "Passwortbestätigung ist leer"}},
          Case{"  ", "pw", "pw", {"E-Mail-Adresse ist leer"}},
          Case{"ann@example.org", "pw ", "pw", {"Die Passwörter stimmen nicht überein"}},
          Case{"ann@example.org", "pw", "PW", {"Die Passwörter stimmen nicht überein"}},
          Case{"ann at example", "pw", "pw", {"E-Mail-Adresse ist ungültig"}}}) {
        SCOPED_TRACE(std::string(c.email) + "/" + c.password + "/" + c.confirmation);
        fill(c.email, c.password, c.confirmation);
        ok("tap btnRegister");
        EXPECT_EQ(alert()["title"], "Registrieren");
        EXPECT_NE(std::find(c.acceptable.begin(), c.acceptable.end(), alert()["message"]), c.acceptable.end())
            << alert()["message"];
        ok("alert OK");
    }
    // Checked after the loop, so it covers all the cases together.
    EXPECT_TRUE(backend.requests("register").empty());
}

TEST_F(RegisterTest, AValidFormSendsTheManualBodyAndAnAnswerWithoutAccountStateShowsThePopup) {
    // Without is_new_account the answer names no account state, which is what selects the popup.
    backend.replyOnce("register", reply({{"status", "1"}, {"message", "Registered successfully."}}));
    ok("type tfEmail ann+dogs@example.org");
    fill("ann+dogs@example.org", " s3cret ", " s3cret ");  // spaces a command line would trim
    ok("tap btnRegister");
    ASSERT_TRUE(waitUntil([&] { return popupShown(); }));
    auto body = backend.requests("register").at(0).json();
    // The count is exact, so adding or dropping a field in the request has to be matched here.
    EXPECT_EQ(body.size(), 17u);
    EXPECT_EQ(body["email"], "ann+dogs%40example.org");  // "+" may stand in a link's user part
    EXPECT_EQ(body["password"], " s3cret ");  // as typed
    EXPECT_EQ(body["register_type"], "manual");
    EXPECT_EQ(body["verify_status"], "0");
    EXPECT_EQ(body["dog_address"], "");  // before any location fix
    // Coordinates are JSON numbers here, whereas the profile save sends them as text parts.
    EXPECT_EQ(body["latitude"], 0);
    EXPECT_EQ(body["longitude"], 0);
    EXPECT_FALSE(body.contains("profilePic"));
    EXPECT_FALSE(LoginDefaults().userId());

    ok("tap btnClose");  // the popup goes, the form stays
    EXPECT_FALSE(popupShown());
    EXPECT_EQ(element("tfEmail")["text"], "ann+dogs@example.org");

    // Only a string counts as account state, so the number 1 leads to the popup just as a missing
    // key does. The form is still filled from the first round.
    backend.replyOnce("register", reply({{"status", "1"}, {"is_new_account", 1}}));  // a number: no state
    ok("tap btnRegister");
    ASSERT_TRUE(waitUntil([&] { return popupShown(); }));
    ok("tap shareApp");
    EXPECT_EQ(screenName(), "MainViewController");
}

TEST_F(RegisterTest, AnswersNamingAnAccountShowTheMessageAndKeepNoCredentials) {
    // Both "false" and "true" count as account state. The first answer even carries a token, which
    // must not be stored; the second has no message, so the alert's text is empty.
    for (const json& answer : {json{{"status", "1"}, {"message", "Email already registered"}, {"is_new_account", "false"},
                                    {"user_id", "9"}, {"userToken", "tok-9"}},
                               json{{"status", "1"}, {"is_new_account", "true"}, {"user_id", "9"}}}) {
        SCOPED_TRACE(answer.dump());
        backend.replyOnce("register", reply(answer));
        fill("ann@example.org", "pw", "pw");
        ok("tap btnRegister");
        ASSERT_TRUE(waitForAlert());
        EXPECT_EQ(alert()["title"], "Registrierung");
        EXPECT_EQ(alert()["message"], answer.value("message", ""));
        ok("alert OK");
        // The screen stays signed out, so nothing is left that says otherwise.
        EXPECT_FALSE(LoginDefaults().userId());
        EXPECT_FALSE(LoginDefaults().userToken());
        EXPECT_EQ(screenName(), "RegisterViewController");
        // The key must be absent altogether, not merely empty, as no registration has been
        // started.
        EXPECT_FALSE(UserDefaults::standard().hasKey("RegisterStatus"));
    }
}

TEST_F(RegisterTest, RefusalsAndNetworkFailuresShowTheirMessageAndTheOverlayGoes) {
    backend.replyOnce("register", reply({{"status", "0"}, {"message", "Email already exists"}}));
    fill("ann@example.org", "pw", "pw");
    ok("tap btnRegister");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()["message"], "Email already exists");
    ok("alert OK");
    // With the server stopped the next request fails on the connection. The fields still hold
    // valid input, so the tap gets past validation.
    backend.stop();
    ok("tap btnRegister");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()["title"], "Registrierung");
    EXPECT_EQ(alert()["message"], "Temporary error occured");
    ok("alert OK");
    // The progress overlay has to go after a failed connection too, or it would cover the link
    // tapped next.
    EXPECT_FALSE(screenObject()->view()->viewWithIdentifier("hud"));
    ok("tap lblAlreadyRegistered");
    EXPECT_EQ(screenName(), "LoginViewController");
}

TEST_F(RegisterTest, EachPasswordFieldHasItsOwnEye) {
    // Text in a field brings up that field's eye; the empty password field shows none.
    ok("type tfConPass abc");
    EXPECT_TRUE(element("btnShowHide").is_null());
    EXPECT_FALSE(element("btnConShowHide").is_null());
    // Reveals the confirmation only, and the other field stays masked.
    ok("tap btnConShowHide");
    EXPECT_FALSE(screenObject()->tfConPass->isSecureTextEntry);
    EXPECT_TRUE(screenObject()->tfPassword->isSecureTextEntry);
    // Emptying the field hides the eye and undoes the reveal: entry is masked again, and tag and
    // image return to their starting values. Text typed afterwards therefore starts hidden.
    ok("type tfConPass ");
    EXPECT_TRUE(element("btnConShowHide").is_null());
    EXPECT_TRUE(screenObject()->tfConPass->isSecureTextEntry);
    EXPECT_EQ(screenObject()->btnConShowHide->tag, 0);
    EXPECT_EQ(screenObject()->selectedImage->name(), "img_information");
}
