/*
 * Drives the profile form shown during a registration against a fake back end, checking both what
 * the widgets show and what the save sends. A fixture test scripts the get_profile answer through
 * open(), fills the form with typed commands, then reads the controller's fields, the recorded
 * requests or the stored defaults. Language, user id and location permission are process-wide, so
 * SetUp fixes them before the screen is built. The address and coordinates come either from the
 * app delegate or from a place picked in the search, and several tests follow which of the two
 * wins.
 */
#include <fstream>

#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/RadioButton.hpp"
#include "app/common/Theme.hpp"
#include "app/signin/ProfileRegisterViewController.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/services/location/LocationServices.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Keyboard.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/TextView.hpp"
#include "SignInTestSupport.hpp"
#include "support/TestImages.hpp"

using namespace norvanta;
using namespace signintest;
using platform::database::DatabaseTestHooks;
using platform::foundation::UserDefaults;
namespace services = platform::services;

namespace {
class ProfileTest : public SignInTest {
protected:
    void SetUp() override {
        // The expected texts are German; a test that wants another language has to change this
        // before open().
        UserDefaults::standard().set("languageCode", "de");
        LoginDefaults().setUserId("7");
        // The same bytes serve as the body of /uploads/7.png and as the file picked in the photo
        // test.
        auto png = platform::graphics::encodePNG(testsupport::solidBitmap(6, 6, 9, 9, 9));
        picture = std::string(png->begin(), png->end());
        // The handler reads picture when a request arrives, so picture has to be filled before the
        // first download.
        backend.setGetHandler([this](const std::string& path) -> std::optional<devbackend::ScriptedReply> {
            if (path == "/uploads/7.png") return devbackend::ScriptedReply::text(picture, 200, "image/png");
            return std::nullopt;
        });
        services::LocationServices::setLocationServicesEnabled(true);
        services::LocationServices::setAuthorizationStatus(services::LocationAuthorizationStatus::authorizedWhenInUse);
    }
    // The screen as start-up shows it while the registration is in progress, after the profile
    // reply `profile` (or a refusal when null).
    void open(const json& profile) {
        // The answer is queued before the controller exists, because showing the screen is what
        // triggers the request. A profile travels as the single element of the data array.
        if (profile.is_null())
            backend.replyOnce("get_profile", reply({{"status", "0"}, {"message", "User does not exist!"}}));
        else
            backend.replyOnce("get_profile", reply({{"status", "1"}, {"data", json::array({profile})}}));
        window->setRootViewController(
            NavigationHelper::shared().viewController(VCIdentifier::registerProfile, StoryboardName::main));
        window->makeKeyAndVisible();
        // A fatal assertion leaves only this helper; the calling test still runs on after it.
        ASSERT_TRUE(waitForOverlayGone(window->rootViewController()->view()));
    }
    // Hides the base class's screen(), which returns JSON. The base's alert() and screenName() are
    // unaffected, as they still call their own version. The result is null once the root has
    // changed to another screen.
    std::shared_ptr<ProfileRegisterViewController> screen() { return front<ProfileRegisterViewController>(); }
    // The email is percent-encoded, as the back end delivers it, and the id matches the one stored
    // in SetUp. Tests override single keys with update().
    json freshAccount() const {
        return {{"user_id", "7"}, {"Name", ""}, {"email", "ann%40example.org"}, {"gender", ""}, {"dogs_count", ""},
                {"dog_name", ""}, {"about", ""}, {"dog_address", ""}, {"profilePic", ""}, {"age", ""}};
    }
    // Fills what the save needs, then saves and waits for the answer.
    void saveAndWait() {
        // Counting first makes the wait demand a new request: on a second save before is 1, so it
        // waits for 2 and the earlier one cannot satisfy it. The test must have filled the form
        // already.
        const auto before = backend.requests("userprofile").size();
        ok("tap btnSave");
        ASSERT_TRUE(waitForRequests("userprofile", before + 1));
        // A successful save replaces the root, which leaves screen() null; the new root's view is
        // then the one to watch.
        ASSERT_TRUE(waitForOverlayGone(screen() ? screen()->view() : window->rootViewController()->view()));
    }
    // Collects the text parts of the multipart save at the zero-based index; parts with a file
    // name, such as the picture, are left out. Reading a key that was not sent gives an empty
    // string.
    std::map<std::string, std::string> sentFields(std::size_t index = 0) {
        std::map<std::string, std::string> fields;
        const auto request = backend.requests("userprofile").at(index);
        for (const auto& part : request.parts)
            if (part.filename.empty()) fields[part.name] = part.content;
        return fields;
    }
    bool sentPicture(std::size_t index = 0) {
        const auto request = backend.requests("userprofile").at(index);
        return request.part("profilePic") != nullptr;
    }
    std::string picture;
};
}  // namespace

TEST_F(ProfileTest, LoadingMarksTheRegistrationInProgressAndFillsTheFormDecoded) {
    json profile = freshAccount();
    // Decoding has to work on bytes: %C3%BC is the UTF-8 pair for ü, and %F0%9F%90%B6 the four
    // bytes of one emoji. "3%" has no hex digits after the percent sign.
    profile.update({{"Name", "Ann%20M%C3%BCller"}, {"gender", "Male"}, {"dogs_count", "pack"},
                    {"dog_name", "Bello%20%F0%9F%90%B6"}, {"about", "Early%20walker"},
                    {"dog_address", "Gartenstra%C3%9Fe%205"}, {"age", "3%"},
                    {"profilePic", backend.hostLink() + "uploads/7.png"}});
    open(profile);
    EXPECT_EQ(UserDefaults::standard().string("RegisterStatus"), "In_Progress");
    EXPECT_EQ(backend.requests("get_profile").at(0).json()["user_id"], "7");
    auto s = screen();
    EXPECT_EQ(s->tfName->text(), "Ann Müller");
    EXPECT_EQ(s->tfEmail->text(), "ann@example.org");
    EXPECT_EQ(s->tfDogsName->text(), "Bello 🐶");
    EXPECT_EQ(s->tfAge->text(), "3%");  // shown as it came
    EXPECT_EQ(s->txtViewAddress->text(), "Gartenstraße 5");
    // Red marks a real address, while the placeholder is gray.
    EXPECT_EQ(s->txtViewAddress->textColor, AppTheme::redColor());
    EXPECT_EQ(s->lblAbout->text(), "Early walker");
    EXPECT_TRUE(s->btnMale->isSelected());
    EXPECT_FALSE(s->btnFemale->isSelected());
    EXPECT_TRUE(s->btnPack->isSelected());
    EXPECT_EQ(s->gender, "Male");
    EXPECT_EQ(s->strNumofDogs, "pack");
    EXPECT_EQ(s->shareImg->image->name(), "ShareGerman");
    // The picture is a separate download from the link in the profile, so its bitmap may arrive
    // after the overlay has gone.
    ASSERT_TRUE(waitUntil([&] { return s->userImage->image && s->userImage->image->bitmap(); }));
}

TEST_F(ProfileTest, AFreshAccountShowsPlaceholdersAndRecognisesOnlyKnownValues) {
    UserDefaults::standard().set("languageCode", "en");
    json profile = freshAccount();
    // Neither value matches a radio button: the gender comparison is case-sensitive, and "3" is
    // not a count that btnThree stands for.
    profile.update({{"gender", "MALE"}, {"dogs_count", "3"}});
    open(profile);
    auto s = screen();
    EXPECT_EQ(s->txtViewAddress->text(), "Please fill in or tap the location button");
    EXPECT_EQ(s->txtViewAddress->textColor, AppTheme::placeholderGrayColor());
    EXPECT_EQ(s->lblAbout->text(), "Please talk a little bit about yourself");
    for (const auto& radio : {s->btnMale, s->btnFemale, s->btnOne, s->btnTwo, s->btnThree, s->btnPack})
        EXPECT_FALSE(radio->isSelected()) << radio->accessibilityIdentifier;
    // The unrecognised count is kept although no button shows it.
    EXPECT_EQ(s->strNumofDogs, "3");
    EXPECT_EQ(s->userImage->image->name(), "img_profile_add");
    EXPECT_EQ(s->shareImg->image->name(), "icon share");
}

TEST_F(ProfileTest, AFailedLoadLeavesThePresentationDefaultsWithoutAMessage) {
    open(nullptr);
    // A refused load is silent, and the form stays open for input.
    EXPECT_TRUE(alert().is_null());
    EXPECT_EQ(screen()->gender, "");
    EXPECT_EQ(screen()->txtViewAddress->textColor, AppTheme::placeholderGrayColor());
    ok("tap btnFemale");  // usable
    EXPECT_EQ(screen()->gender, "female");
}

TEST_F(ProfileTest, GenderStaysChosenWhileADogCountCanBeClearedAgain) {
    open(freshAccount());
    auto s = screen();
    ok("tap btnMale");
    // A second tap on the chosen gender must not clear it, unlike the dog count below.
    ok("tap btnMale");
    EXPECT_TRUE(s->btnMale->isSelected());
    // This is a second tap target for the same choice, so btnFemale becomes selected.
    ok("tap btnFemaleOther");
    EXPECT_TRUE(s->btnFemale->isSelected());
    EXPECT_FALSE(s->btnMale->isSelected());
    EXPECT_EQ(s->gender, "female");

    ok("tap btnTwo");
    // The stored value is one less than the button's name says: btnTwo gives "1" and btnOne "0".
    EXPECT_EQ(s->strNumofDogs, "1");
    ok("tap btnPack");
    EXPECT_EQ(s->strNumofDogs, "pack");
    EXPECT_FALSE(s->btnTwo->isSelected());
    // Tapping the selected count again empties the value as well as the button.
    ok("tap btnPack");
    EXPECT_EQ(s->strNumofDogs, "");
    EXPECT_FALSE(s->btnPack->isSelected());
}

TEST_F(ProfileTest, TheSaveChecksNameGenderAndAddressFirst) {
    json profile = freshAccount();
    // The literal text "null" has to count as no gender, which the empty field after the refusal
    // confirms.
    profile["gender"] = "null";
    open(profile);
    ok("type tfName Ann");
    // The location button copies this address into the form, so it has to be set before the tap.
    // With name and address present, only the gender is left to complain about.
    appDelegate().stringAddress = "Torstraße 1, Berlin";
    ok("tap btnLocation");
    ok("tap btnSave");
    EXPECT_EQ(alert()["title"], "Profil");
    EXPECT_EQ(alert()["message"], "Geschlecht ist leer");
    EXPECT_EQ(screen()->gender, "");
    ok("alert OK");

    ok("tap btnMale");
    ok("type tfName    ");
    ok("tap btnSave");
    EXPECT_EQ(alert()["message"], "Benutzername ist leer");
    ok("alert OK");

    ok("type tfName Ann");
    // The placeholder wording is put in as ordinary text; the check has to recognise it as no
    // address.
    screen()->txtViewAddress->setText("Bitte ausfüllen oder auf den Standort-Knopf tippen");
    ok("tap btnSave");
    EXPECT_EQ(alert()["message"], "Bitte gib die Adresse deines Hundes ein");
    ok("alert OK");
    // None of the three refusals may reach the back end.
    EXPECT_TRUE(backend.requests("userprofile").empty());
}

TEST_F(ProfileTest, ASuccessfulSaveSendsTheFormMirrorsTheAboutTextAndOpensTheSignedInPart) {
    open(freshAccount());
    backend.replyOnce("userprofile", reply({{"status", "1"}, {"message", "Saved"}}));
    appDelegate().stringAddress = "Torstraße 1, Berlin";
    appDelegate().locationCoordinates = {52.5, 13.25};
    // The first space separates the command's arguments and the second belongs to the name. The
    // trailing one does not arrive, hence %20ANN%20LEE below.
    ok("type tfName  Ann Lee ");
    ok("type tfAge 34");
    ok("tap btnFemale");
    ok("tap btnOne");
    ok("type tfDogsName Bello");
    ok("tap btnLocation");
    EXPECT_EQ(screen()->txtViewAddress->text(), "Torstraße 1, Berlin");
    ok("tap lblAbout");
    ok("tap txtView");
    ok("type txtView Walks at 6 ☀️");
    ok("tap btnDone");
    // Lets the popup's closing animation finish before the label is read.
    advance(1);
    EXPECT_EQ(screen()->lblAbout->textColor, AppTheme::appGreenColor());
    saveAndWait();

    auto fields = sentFields();
    EXPECT_EQ(fields["user_id"], "7");
    EXPECT_EQ(fields["username"], "%20ANN%20LEE");  // as typed (the name field types capitals), encoded
    EXPECT_EQ(fields["user_age"], "34");
    EXPECT_EQ(fields["gender"], "female");
    EXPECT_EQ(fields["dogs_count"], "0");
    EXPECT_EQ(fields["dog_name"], "Bello");
    // The sun is two code points, U+2600 and the variation selector U+FE0F, which gives six
    // encoded bytes.
    EXPECT_EQ(fields["about"], "Walks%20at%206%20%E2%98%80%EF%B8%8F");
    EXPECT_EQ(fields["latitude"], "52.5");
    EXPECT_EQ(fields["longitude"], "13.25");
    // Spaces and ß are encoded but the comma stays as it is.
    EXPECT_EQ(fields["dog_address"], "Torstra%C3%9Fe%201,%20Berlin");
    // Encoded exactly once: a second pass over the loaded value would have given %2540.
    EXPECT_EQ(fields["email"], "ann%40example.org");
    EXPECT_EQ(fields["status"], "Online");
    EXPECT_EQ(fields["phone"], "");
    EXPECT_FALSE(sentPicture()) << "the storyboard's picture is no profile picture";
    // The database copy under the user's id holds the plain text, not the encoded form sent in the
    // request.
    EXPECT_EQ(DatabaseTestHooks::dump("TestNode/7"), "Walks at 6 ☀️");
    // Only an accepted save moves the status on from In_Progress.
    EXPECT_EQ(UserDefaults::standard().string("RegisterStatus"), "Success");
    EXPECT_EQ(rootName(), "TabsController");
}

TEST_F(ProfileTest, APlaceChosenInTheSearchIsSentUntilTheLocationButtonTakesTheDeviceAgain) {
    open(freshAccount());
    appDelegate().stringAddress = "Torstraße 1, Berlin";
    appDelegate().locationCoordinates = {52.5, 13.25};
    ok("type tfName Ann");
    ok("tap btnMale");
    ok("tap txtViewAddress");
    ASSERT_EQ(screenName(), "AutocompleteViewController");
    // Cancelling returns to the form, and the search can be opened again.
    ok("place cancel");
    EXPECT_EQ(screenName(), "ProfileRegisterViewController");
    ok("tap txtViewAddress");
    // The command takes name, full address, latitude and longitude, separated by bars.
    ok("place Rosenweg 5|Rosenweg 5, 10115 Berlin, Germany|52.53|13.38");
    EXPECT_EQ(screenName(), "ProfileRegisterViewController");
    EXPECT_EQ(screen()->txtViewAddress->text(), "Rosenweg 5 , 10115 Berlin, Germany");
    EXPECT_EQ(screen()->txtViewAddress->textColor, AppTheme::redColor());

    // A standing reply instead of replyOnce(), since all the saves in this test are to be refused.
    backend.reply("userprofile", reply({{"status", "0"}, {"message", "Upload failed"}}));
    saveAndWait();
    EXPECT_EQ(sentFields(0)["latitude"], "52.53");
    EXPECT_EQ(sentFields(0)["dog_address"], "Rosenweg%205%20,%2010115%20Berlin,%20Germany");
    // A failed save says so and leaves the screen usable.
    EXPECT_EQ(alert()["title"], "Profil");
    EXPECT_EQ(alert()["message"], "Hochladen fehlgeschlagen");
    ok("alert OK");

    // The button drops the chosen place, so address and coordinates both come from the app
    // delegate again.
    ok("tap btnLocation");
    saveAndWait();
    EXPECT_EQ(sentFields(1)["latitude"], "52.5");
    EXPECT_EQ(sentFields(1)["dog_address"], "Torstra%C3%9Fe%201,%20Berlin");
    ok("alert OK");
    // A retry after a failure takes the device's location again, not an empty place.
    appDelegate().locationCoordinates = {48.1, 11.5};
    // No tap on the location button this time: the new coordinates can only get in if the save
    // reads them itself.
    saveAndWait();
    EXPECT_EQ(sentFields(2)["latitude"], "48.1");
    EXPECT_EQ(UserDefaults::standard().string("RegisterStatus"), "In_Progress");
}

// Checks the address composition alone, so it needs neither the fixture nor a screen.
TEST(PlaceAddress, TheNameLeadsAndEveryOccurrenceInTheAddressGoes) {
    using services::Place;
    struct Case {
        Place place;
        std::string address;
    };
    // Removing "Park" from "Park, Parkstraße, Park" leaves ", straße, ", and the name plus a space
    // goes in front. Matching is case-sensitive, so "park" removes nothing from "Park 1". Without
    // an address the result is empty even when there is a name; without a name the address stands
    // alone.
    for (const Case& c : {Case{{"Rosenweg 5", "Rosenweg 5, 10115 Berlin, Germany", {}}, "Rosenweg 5 , 10115 Berlin, Germany"},
                          Case{{"Park", "Park, Parkstraße, Park", {}}, "Park , straße, "},
                          Case{{"park", "Park 1", {}}, "park Park 1"},
                          Case{{"Cafe", std::nullopt, {}}, ""},
                          Case{{std::nullopt, "10115 Berlin", {}}, "10115 Berlin"}}) {
        EXPECT_EQ(ProfileRegisterViewController::composeAddress(c.place), c.address);
    }
}

TEST_F(ProfileTest, TheLocationButtonNeedsLocationServices) {
    open(freshAccount());
    services::LocationServices::setAuthorizationStatus(services::LocationAuthorizationStatus::denied);
    // An address is available, so the gray text at the end shows that the refused tap did not use
    // it.
    appDelegate().stringAddress = "Torstraße 1, Berlin";
    ok("tap btnLocation");
    EXPECT_EQ(alert()["title"], "WARNUNG!");
    EXPECT_EQ(alert()["message"], "Bitte schalte die Ortung in den Einstellungen des Geräts ein.");
    ok("alert OK");
    EXPECT_EQ(screen()->txtViewAddress->textColor, AppTheme::placeholderGrayColor());
}

TEST_F(ProfileTest, TheAboutPopupClearsItsPlaceholderOnceAndDoneWithThePlaceholderMeansNoText) {
    open(freshAccount());
    auto s = screen();
    // Keyboard changes before any popup change nothing.
    platform::ui::Keyboard::shared().show();
    platform::ui::Keyboard::shared().hide();

    ok("tap lblAbout");
    ASSERT_TRUE(s->popup);
    EXPECT_EQ(s->popup->txtView->text(), "Bitte hier schreiben");
    // The opening animation has ended at full size, since ok() advances the clock.
    EXPECT_EQ(s->popup->transform, platform::ui::Transform::identity());
    ok("tap btnDone");  // the placeholder is no about text
    advance(1);
    // The controller keeps its pointer to the closed popup; what tells that it is gone is the
    // missing superview.
    EXPECT_FALSE(s->popup->superview());
    EXPECT_EQ(s->lblAbout->text(), "Erzähl ein wenig über dich");
    EXPECT_EQ(s->strAbout, "");

    ok("tap lblAbout");
    // Tapping into the text starts editing, which clears the placeholder and raises the keyboard.
    ok("tap txtView");
    EXPECT_EQ(s->popup->txtView->text(), "");
    // The popup moves up by the keyboard's height less 75, so a height of 300 would give 225.
    EXPECT_EQ(s->popup->bottomSpaceConstraint->constant(), platform::ui::Keyboard::shared().height - 75);
    ok("type txtView Two dogs");
    ok("tap btnDone");
    advance(1);
    EXPECT_EQ(s->lblAbout->text(), "Two dogs");
    EXPECT_EQ(s->strAbout, "Two dogs");

    ok("tap lblAbout");  // opened with the text: nothing to clear
    EXPECT_EQ(s->popup->txtView->text(), "Two dogs");
    ok("tap txtView");
    ok("type txtView Something else");
    // Cancel throws the edit away, so label and stored text keep the earlier value.
    ok("tap btnCancel");
    advance(1);
    EXPECT_EQ(s->lblAbout->text(), "Two dogs");
    EXPECT_EQ(s->strAbout, "Two dogs");
}

TEST_F(ProfileTest, APickedPhotoIsShownAndUploaded) {
    open(freshAccount());
    testsupport::TempFolder folder;
    const auto file = folder.path() / "dog.png";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is picked.
    std::ofstream(file, std::ios::binary) << picture;
    ok("tap userImage");
    ok("alert Aus Galerie wählen");
    ok("pick " + file.string());
    // Decoded off the main thread, then handed over.
    ASSERT_TRUE(runUntil([&] { return screenName() == "ProfileRegisterViewController"; }, 30));
    ASSERT_TRUE(screen()->userImage->image->bitmap());
    ok("type tfName Ann");
    ok("tap btnMale");
    appDelegate().stringAddress = "Torstraße 1";
    ok("tap btnLocation");
    backend.replyOnce("userprofile", reply({{"status", "1"}}));
    saveAndWait();
    // Here the picture part is present, in contrast to the save with an untouched picture.
    EXPECT_TRUE(sentPicture());
}
