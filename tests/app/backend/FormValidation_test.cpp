/*
 * Checks the validators of the login, registration and profile forms. A form is an ordered list of
 * field names and texts, and a validator answers with a flag and a localised message. It goes
 * through the entries in the order given and the first failure decides, so the order of fields is
 * part of the input. The chosen language is read from UserDefaults, which is why the fixture sets
 * it before each test. The last test makes sure that a typed password reaches neither the log nor
 * the defaults file.
 */
#include "app/backend/FormValidation.hpp"
#include "app/common/Localisation.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "support/Harness.hpp"

using namespace norvanta;
using platform::foundation::UserDefaults;

class FormValidationTest : public testsupport::Harness {
protected:
    // The expected messages are English, so the language is fixed here and does not depend on a
    // default.
    void SetUp() override { UserDefaults::standard().set("languageCode", "en"); }
    static void expectResult(const ValidationResult& r, bool valid, const std::string& message) {
        EXPECT_EQ(r.isValid, valid);
        EXPECT_EQ(r.message, message);
    }
};

TEST_F(FormValidationTest, LoginAndForgottenPasswordForms) {
    expectResult(validateLoginForm({{"Email", "anna@example.com"}, {"Password", "pw"}}), true, "");
    // Spaces alone count as empty, although the address test further down does not trim.
    expectResult(validateLoginForm({{"Email", "   "}, {"Password", "pw"}}), false, "Email is empty");
    expectResult(validateLoginForm({{"Email", " anna@example.com "}, {"Password", "pw"}}), false,
                 "Email is not valid");  // not trimmed for the address test
    expectResult(validateLoginForm({{"Email", "anna@example.com"}, {"Password", "\n\t"}}), false,
                 "Password is empty");
    // Both fields are wrong, and the message is about the address because it comes first.
    expectResult(validateLoginForm({{"Email", "anna"}, {"Password", ""}}), false, "Email is not valid");
    // A field that is not in the list is not reported as missing; entries are judged only if
    // present. An empty list is therefore valid.
    expectResult(validateLoginForm({{"Email", "anna@example.com"}}), true, "");
    expectResult(validateLoginForm({}), true, "");
}

TEST_F(FormValidationTest, RegistrationForm) {
    expectResult(validateRegistrationForm({{"Email", "a@b.de"}, {"Password", "Secret1"}, {"Confirm Password", "Secret1"}}),
                 true, "");
    expectResult(validateRegistrationForm({{"Email", "a@b.de"}, {"Password", "Secret1"}, {"Confirm Password", "secret1"}}),
                 false, "Password does not match");
    // The two passwords are compared exactly, so a trailing space or a different capital is a
    // mismatch.
    expectResult(validateRegistrationForm({{"Email", "a@b.de"}, {"Password", "Secret1"}, {"Confirm Password", "Secret1 "}}),
                 false, "Password does not match");
    // With no password entry to compare with, a confirmation still counts as a mismatch and does
    // not pass.
    expectResult(validateRegistrationForm({{"Email", "a@b.de"}, {"Confirm Password", "x"}}), false,
                 "Password does not match");
    // The test for emptiness comes before the comparison, so a blank confirmation gets its own
    // message and not "Password does not match".
    expectResult(validateRegistrationForm({{"Email", "a@b.de"}, {"Password", "x"}, {"Confirm Password", " "}}), false,
                 "Confirm Password is empty");
    // The first failing entry in the screen's order decides.
    expectResult(validateRegistrationForm({{"Password", ""}, {"Email", "bad"}}), false, "Password is empty");
}

TEST_F(FormValidationTest, ProfileFormSkipsTheNumberOfDogsAndTheAddressTest) {
    FormFields form{{"Username", "Anna"}, {"Gender", "female"}, {"NumberOfDogs", ""}, {"Address", "Parkweg 1"}};
    expectResult(validateProfileForm(form), true, "");
    // Entry 1 is the gender. The empty number of dogs after it passed just before and stays empty.
    form[1].second = " ";
    expectResult(validateProfileForm(form), false, "Gender is empty");
    // Only "Email" is tested as an address, and only by the sign-in validators.
    expectResult(validateProfileForm({{"Username", "not an address"}, {"Email", "nope"}}), true, "");
    expectResult(validateLoginForm({{"Username", "not an address"}}), true, "");
}

TEST_F(FormValidationTest, MessagesAreGermanWhenGermanIsChosen) {
    // Changing the stored language is enough; the next validator call already answers in German.
    UserDefaults::standard().set("languageCode", "de");
    expectResult(validateLoginForm({{"Email", ""}}), false, "E-Mail-Adresse ist leer");
    expectResult(validateLoginForm({{"Email", "x"}}), false, "E-Mail-Adresse ist ungültig");
    expectResult(validateRegistrationForm({{"Password", "a"}, {"Confirm Password", "b"}}), false,
                 "Die Passwörter stimmen nicht überein");
    // Every message the validators can give has its own German wording.
    for (const char* key : {"Email is empty", "Password is empty", "Confirm Password is empty", "Username is empty",
                            "Gender is empty", "Address is empty", "Email is not valid", "Password does not match"})
        EXPECT_NE(languageSelectedStringForKey(key), key) << key;
}

TEST_F(FormValidationTest, ThePasswordIsNeitherLoggedNorStored) {
    platform::runtime::LogCapture log;
    // The passwords differ in the last letter only, so this call takes the mismatch path and the
    // next one the successful path. Searching for their common start covers both spellings.
    validateRegistrationForm({{"Email", "a@b.de"}, {"Password", "Hunter2-secret"}, {"Confirm Password", "Hunter2-secreT"}});
    validateLoginForm({{"Email", "a@b.de"}, {"Password", "Hunter2-secret"}});
    EXPECT_FALSE(log.contains("Hunter2"));
    auto file = platform::foundation::readWholeFile(UserDefaults::standard().file()).value_or("");
    EXPECT_EQ(file.find("Hunter2"), std::string::npos);
}
