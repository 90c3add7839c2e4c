// A new user's way into Norvanta, through the built executable and the development back end,
// both started as separate programs: sign up by e-mail, log in, complete the profile with a
// picture and an address, and land in the signed-in part; the next start goes straight there.
// And the login's lock-out after three refused passwords.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/graphics/ImageCodec.hpp"
#include "e2e/AppSession.hpp"
#include "support/ChildProcess.hpp"
#include "support/Harness.hpp"
#include "support/TestImages.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND)

using nlohmann::json;
using testsupport::ChildProcess;
using e2e::Session;
using testsupport::TempFolder;

namespace {

// Googletest builds a new fixture for each test, so both tests start with an empty folder and a
// back end of their own. Below `data`, "backend" belongs to the back end and "app" to the
// application, which lets a test read what the server stored without going through the screen.
class SignInJourneyTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_ = e2e::startDevBackend(data.path() / "backend", false);
        // An empty link means the back end did not start; the fatal failure here also keeps the
        // test body from running.
        ASSERT_FALSE(backend_.link.empty()) << backend_.process->errorOutput();
    }
    // Signs up by e-mail and comes back to the start screen.
    void signUp(Session& s, const std::string& email, const std::string& password) {
        // The helper returns void because the ASSERT macros return without a value.
        ASSERT_TRUE(s.waitForScreen("MainViewController"));
        s.ok("tap lblNotRegistered");
        s.ok("type tfEmail " + email);
        s.ok("type tfPassword " + password);
        s.ok("type tfConPass " + password);
        s.ok("tap btnRegister");
        ASSERT_TRUE(s.waitFor([](const json& screen) {
            for (const auto& e : screen.value("elements", json::array()))
                if (e.value("id", "") == "spamMessage") return true;
            return false;
        }));
        // Whatever its name suggests, this tap is what leads back to the start screen.
        s.ok("tap shareApp");
        ASSERT_TRUE(s.waitForScreen("MainViewController"));
    }
    // Parses without exceptions: a missing or malformed file gives a discarded value, for which
    // is_object() is false, so callers must check that first.
    json storedAccounts() const {
        std::ifstream in(data.path() / "backend" / "devbackend.json");
        return json::parse(in, nullptr, false);
    }

    // Declared before `backend_` and so destroyed after it: the folder outlasts the handle of the
    // process working in it.
    TempFolder data;
    e2e::StartedService backend_;
};

}  // namespace

TEST_F(SignInJourneyTest, SignUpCompleteTheProfileAndComeBackSignedIn) {
    const auto photo = data.path() / "bello.png";
    {
        auto png = platform::graphics::encodePNG(testsupport::photoLikeBitmap(64, 48, 3));
        ASSERT_TRUE(png);
        // The temporary stream closes at the end of this statement, so the picture is completely
        // written before the application is told to pick it.
        std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    }
    {
        // The inner scope ends this session before `again` opens the same "app" folder.
        Session s(backend_.link, data.path() / "app");
        signUp(s, "ann@example.org", "walkies42");
        s.ok("tap btnLogin");
        ASSERT_TRUE(s.waitForScreen("LoginViewController"));
        s.ok("type tfEmail ann@example.org");
        s.ok("type tfPassword walkies42");
        s.ok("tap btnLogin");
        ASSERT_TRUE(s.waitForScreen("ProfileRegisterViewController"));
        ASSERT_TRUE(s.waitFor([](const json& screen) {  // the profile has loaded
            for (const auto& e : screen.value("elements", json::array()))
                if (e.value("id", "") == "tfEmail") return e.value("text", "") == "ann@example.org";
            return false;
        }));

        s.ok("tap userImage");
        s.ok("alert Aus Galerie wählen");
        s.ok("pick " + photo.string());
        ASSERT_TRUE(s.waitForScreen("ProfileRegisterViewController"));  // decoded off the main thread
        s.ok("type tfName Ann");
        s.ok("type tfAge 34");
        s.ok("tap btnFemale");
        s.ok("tap btnTwo");
        s.ok("type tfDogsName Bello");
        s.ok("tap txtViewAddress");
        ASSERT_TRUE(s.waitForScreen("AutocompleteViewController"));
        s.ok("place Rosenweg 5|Rosenweg 5, 10115 Berlin, Germany|52.53|13.38");
        ASSERT_TRUE(s.waitForScreen("ProfileRegisterViewController"));
        s.ok("tap btnSave");
        // The emptiness test comes first because indexing a const json needs the key and the entry
        // to exist.
        ASSERT_TRUE(s.waitFor([](const json& screen) {
            return !screen.value("stack", json::array()).empty() && screen["stack"][0] == "TabsController";
        }));
        EXPECT_EQ(s.quit(), 0);
    }
    auto accounts = storedAccounts();
    ASSERT_TRUE(accounts.is_object()) << "the back end keeps its accounts";
    const std::string dump = accounts.dump();
    // The address is stored percent-encoded: "Rosenweg 5" becomes "Rosenweg", "%20" for the space,
    // then "5".
    EXPECT_NE(dump.find("Rosenweg%205"), std::string::npos);
    // The quotes make this match a whole string value; "Ann" was typed, so finding "ANN" shows the
    // change of case reached the server.
    EXPECT_NE(dump.find("\"ANN\""), std::string::npos) << "the name field types in capitals";
    std::size_t pictures = 0;
    // Only the number of files matters: one pick must leave exactly one upload. A missing folder
    // makes the iterator throw, which fails the test as well.
    for (const auto& entry : std::filesystem::directory_iterator(data.path() / "backend" / "uploads")) {
        (void)entry;
        ++pictures;
    }
    EXPECT_EQ(pictures, 1u);

    // The next start goes straight into the signed-in part.
    Session again(backend_.link, data.path() / "app");
    ASSERT_TRUE(again.waitFor([](const json& screen) {
        return !screen.value("stack", json::array()).empty() && screen["stack"][0] == "TabsController";
    }));
    EXPECT_EQ(again.quit(), 0);
}

TEST_F(SignInJourneyTest, ThreeRefusedPasswordsLockTheLoginButton) {
    Session s(backend_.link, data.path() / "app");
    signUp(s, "bob@example.org", "right-one");
    s.ok("tap btnLogin");
    ASSERT_TRUE(s.waitForScreen("LoginViewController"));
    s.ok("type tfEmail bob@example.org");
    s.ok("type tfPassword wrong-one");
    // The wrong password stays in its field, so each round only taps the button again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        s.ok("tap btnLogin");
        ASSERT_TRUE(s.waitFor([](const json& screen) { return screen.value("alert", json()).is_object(); }));
        EXPECT_NE(s.screen()["alert"].value("message", "").find("try 3 times"), std::string::npos);
        s.ok("alert OK");
        // The alert must be gone before the next round, or that round's wait could be met by the
        // old one.
        ASSERT_TRUE(s.waitFor([](const json& screen) { return !screen.value("alert", json()).is_object(); }));
    }
    ASSERT_TRUE(s.element("btnLogin").is_object());
    // The default is the opposite of what is expected, so a missing "touches" fails instead of
    // passing unnoticed.
    EXPECT_EQ(s.element("btnLogin").value("touches", true), false);
    // Uses `command` to get the reply itself, since here the tap is expected to be refused.
    auto refused = s.command("tap btnLogin");
    EXPECT_EQ(refused.value("ok", true), false);
    s.ok("type tfPassword right-one");  // the rest of the screen still works
    EXPECT_EQ(s.quit(), 0);
}

#endif
