// The own-profile tab: loading the form, the picture from the cache or the network, and the
// saves every edit starts, with their exact parameters, the realtime mirror and the order in
// which they reach the back end.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/common/RadioButton.hpp"
#include "app/common/Theme.hpp"
#include "app/profile/PictureCache.hpp"
#include "app/profile/UserProfileViewController.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "platform/services/location/LocationServices.hpp"
#include "platform/services/reachability/ReachabilityMonitor.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/TextView.hpp"
#include "ProfileTestSupport.hpp"
#include "support/TestImages.hpp"

using namespace norvanta;
using nlohmann::json;
using platform::foundation::UserDefaults;
namespace services = platform::services;

namespace {

// Some helpers drive the screen (open, pickPhoto, scriptProfile), the others read the "update"
// requests the back end recorded. A test makes an edit, waits for the save and then compares the
// request's parts with the form.
class OwnProfileTest : public profiletest::ProfileTest {
protected:
    // These settings are static and made in the constructor, so they are in force before SetUp
    // runs and before a screen can ask for a position.
    OwnProfileTest() {
        services::LocationServices::setLocationServicesEnabled(true);
        services::LocationServices::setAuthorizationStatus(services::LocationAuthorizationStatus::authorizedWhenInUse);
    }
    // Signs in only if the tabs are not showing yet, so a test can call this again in the same
    // session to load the profile anew. It returns when the overlay is gone, which is when the
    // form can be read.
    void open() {
        if (window->rootViewController() == nullptr || rootName() != "TabsController") signIn();
        ok("tap btnProfile");
        ASSERT_EQ(screenName(), "UserProfileViewController");
        ASSERT_TRUE(waitForOverlayGone(profile()->view()));
    }
    // Looks up the front screen at each call. After another open() ask again, since a pointer kept
    // from before may belong to an earlier screen.
    std::shared_ptr<UserProfileViewController> profile() { return front<UserProfileViewController>(); }
    // The fields of the n-th "update" request (text parts), and its file part.
    std::map<std::string, std::string> sent(std::size_t n) {
        // Past the last request the map stays empty, so a missing save fails a comparison instead
        // of reading out of range. Parts with a file name are left out; file() reads the picture.
        std::map<std::string, std::string> fields;
        auto requests = backend.requests("update");
        if (n >= requests.size()) return fields;
        for (const auto& p : requests[n].parts)
            if (p.filename.empty()) fields[p.name] = p.content;
        return fields;
    }
    // The returned pointer points into the static copy, so it is good only until the next call
    // replaces that copy. Null means either no such request or a save without a picture.
    const devbackend::RecordedPart* file(std::size_t n) {
        static std::vector<devbackend::RecordedRequest> kept;
        kept = backend.requests("update");
        return n < kept.size() ? kept[n].part("profilePic") : nullptr;
    }
    // The count is the total since the test began, not the number of new saves. The result only
    // says whether the requests arrived; it does not say that the back end accepted them.
    bool waitForSaves(std::size_t count) {
        bool done = waitForRequests("update", count);
        // A recorded request is not yet an answered one, so the end of the overlay is awaited too.
        // Saves after the location button show no overlay; for them the turns below, at least 100
        // ms in all, are the only margin.
        if (auto p = profile()) waitForOverlayGone(p->view());
        // The confirmation's own work (the mirror's reads) runs on the main queue.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            settle();
        }
        return done;
    }
    // Answers a single load, so a test that opens the screen twice with its own data scripts
    // twice.
    void scriptProfile(const json& user) {
        backend.replyOnce("get_profile", reply({{"status", "1"}, {"data", json::array({user})}}));
    }
    // Picks a camera-sized photo from the gallery, which saves at once.
    void pickPhoto() {
        // The photo is 1200 by 900, larger than the 640 by 480 the upload is checked for, so a
        // save has to scale it down. It is written once per folder and reused by a second pick.
        const auto path = photos.path() / "dog.jpg";
        if (!std::filesystem::exists(path)) {
            auto jpeg = platform::graphics::encodeJPEG(testsupport::photoLikeBitmap(1200, 900), 0.9);
            // The stream is a temporary, closed and flushed at the end of this statement, so the
            // file is complete when the gallery reads it.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
        }
        // The entry is chosen by its German title, so the chosen language must be German whenever
        // this helper is called.
        ok("tap userImgview");
        ok("alert Aus Galerie wählen");
        ok("pick " + path.string());
    }
    testsupport::TempFolder photos;
};

// The text fields of a plain save. Latitude and longitude are not among them: they join only while
// a position is unconfirmed and make it ten.
const std::set<std::string> kEight = {"username", "user_age", "gender", "dogs_count",
                                      "dog_name", "user_id",  "about",  "dog_address"};

// A sorted set, so the comparison with kEight ignores the order of the parts and names each
// missing or extra field when it fails.
std::set<std::string> keys(const std::map<std::string, std::string>& fields) {
    std::set<std::string> out;
    for (const auto& [k, v] : fields) out.insert(k);
    return out;
}

// The first load has everything filled in and shows the texts decoded: in "M%C3%BCller" the bytes
// C3 BC are the UTF-8 form of ü. The second leaves nearly everything out, in English, to bring up
// the placeholders.
TEST_F(OwnProfileTest, TheFormShowsTheProfileDecodedWithItsPlaceholdersAndRadios) {
    scriptProfile({{"Name", "Ann%20M%C3%BCller"}, {"email", "ann%40example.org"}, {"age", "3%201"},
                   {"dog_name", "Rex%21"}, {"dog_address", "Main%20Street%201"}, {"about", "Walks%20daily"},
                   {"gender", "Male"}, {"dogs_count", "pack"}, {"profilePic", ""}});
    open();
    auto s = profile();
    EXPECT_EQ(s->tfName->text(), "Ann Müller");
    EXPECT_EQ(s->tfEmail->text(), "ann@example.org");
    EXPECT_EQ(s->tfAge->text(), "3%201");  // the age as it came
    EXPECT_EQ(s->tfDogsName->text(), "Rex!");
    EXPECT_EQ(s->txtViewAddress->text(), "Main Street 1");
    EXPECT_EQ(s->txtViewAddress->textColor, AppTheme::redColor());
    EXPECT_EQ(s->lblAbout->text(), "Walks daily");
    EXPECT_EQ(s->lblAbout->textColor, AppTheme::appGreenColor());
    EXPECT_EQ(s->strAbout, "Walks daily");
    EXPECT_TRUE(s->btnMale->isSelected());
    EXPECT_FALSE(s->btnFemale->isSelected());
    EXPECT_TRUE(s->btnPack->isSelected());
    EXPECT_FALSE(s->btnOne->isSelected());
    EXPECT_EQ(s->shareImg->image->name(), "ShareGerman");
    EXPECT_EQ(s->userImgview->image->name(), AppImages().userPlaceholder);

    UserDefaults::standard().set("languageCode", "en");
    // "Male" chose its button above, but "MALE" and "5" match none. The values are still kept as
    // they came, while all six radios stay unselected.
    scriptProfile({{"gender", "MALE"}, {"dogs_count", "5"}});
    open();
    s = profile();
    EXPECT_EQ(s->txtViewAddress->text(), "Please fill in or tap the location button");
    EXPECT_EQ(s->txtViewAddress->textColor, AppTheme::placeholderGrayColor());
    EXPECT_EQ(s->lblAbout->text(), "Please talk a little bit about yourself");
    EXPECT_EQ(s->lblAbout->textColor, AppTheme::lightGray());
    // The label shows the placeholder while strAbout stays empty. That split lets a save tell the
    // user's own words from the hint.
    EXPECT_EQ(s->strAbout, "");
    EXPECT_EQ(s->gender, "MALE");
    EXPECT_EQ(s->strNumofDogs, "5");
    for (const auto& b : {s->btnMale, s->btnFemale, s->btnOne, s->btnTwo, s->btnThree, s->btnPack})
        EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(s->shareImg->image->name(), "icon share");
}

TEST_F(OwnProfileTest, ThePictureIsDownloadedOnceThenComesFromTheCacheAlsoAfterARestart) {
    auto png = platform::graphics::encodePNG(testsupport::solidBitmap(6, 4, 200, 10, 10));
    // Atomic, because the handler runs on the back end's side while the test thread reads the
    // count.
    std::atomic<int> downloads{0};
    backend.setGetHandler([&](const std::string& path) -> std::optional<devbackend::ScriptedReply> {
        if (path != "/pics/ann.png") return std::nullopt;
        ++downloads;
        return devbackend::ScriptedReply::text(std::string(png->begin(), png->end()), 200, "image/png");
    });
    const std::string link = backend.hostLink() + "pics/ann.png";
    scriptProfile({{"Name", "Ann"}, {"profilePic", link}});
    open();
    // The placeholder is an image too, so a non-null image would not show that the download has
    // ended; only the downloaded one has pixels.
    ASSERT_TRUE(waitUntil([&] { return profile()->userImgview->image && profile()->userImgview->image->bitmap(); }));
    EXPECT_EQ(downloads, 1);
    waitForPictureCacheWrites();
    // A second UserDefaults on the same file stands for the restart: it knows what was written and
    // nothing from memory. Hence the wait for the cache writes just before.
    UserDefaults reopened(UserDefaults::standard().file());
    auto cached = imageForKey(reopened, link);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->size().width, 6);

    scriptProfile({{"Name", "Ann"}, {"profilePic", link}});
    open();
    // Read without a wait of its own: a cached picture is already in place when open() returns.
    ASSERT_NE(profile()->userImgview->image->bitmap(), nullptr);
    EXPECT_EQ(downloads, 1) << "the second opening shows the cached picture";

    // A picture that cannot be downloaded leaves the view empty and removes what was cached
    // under its link meanwhile; other links keep their pictures.
    std::promise<void> answer;
    // A shared future can be copied into the handler and waited on more than once, should the link
    // be asked for again.
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<int> asked{0};
    backend.setGetHandler([&asked, answered](const std::string& path) -> std::optional<devbackend::ScriptedReply> {
        if (path == "/pics/gone.png") {
            ++asked;
            // Holds the answer back until the test gives it, at most 30 s, so a test that stops
            // halfway cannot block the handler for good.
            answered.wait_for(std::chrono::seconds(30));
        }
        return std::nullopt;  // not found
    });
    const std::string gone = backend.hostLink() + "pics/gone.png";
    scriptProfile({{"Name", "Ann"}, {"profilePic", gone}});
    open();
    // Once the handler has been asked, the download is under way, and only then is a picture put
    // into the cache below. Put there earlier, it would be shown from the cache and nothing would
    // be downloaded.
    ASSERT_TRUE(waitUntil([&] { return asked > 0; }));
    ASSERT_NE(profile()->userImgview->image, nullptr) << "the placeholder while the download runs";
    setImage(UserDefaults::standard(), std::make_shared<platform::ui::Image>(testsupport::solidBitmap(2, 2, 1, 2, 3)), gone);
    answer.set_value();
    ASSERT_TRUE(waitUntil([&] { return profile()->userImgview->image == nullptr; }));
    waitForPictureCacheWrites();
    EXPECT_EQ(imageForKey(UserDefaults::standard(), gone), nullptr);
    EXPECT_NE(imageForKey(UserDefaults::standard(), link), nullptr);
}

// Three ways for a load to fail: without a network nothing is sent at all; an unknown user leads
// to the start screen once the alert is answered; an error status just frees the form again, with
// no alert.
TEST_F(OwnProfileTest, OfflineOrAnUnknownUserLoadNothingAndSayWhy) {
    signIn();
    services::ReachabilityMonitor::setNetworkReachable(false);
    ok("tap btnProfile");
    EXPECT_EQ(alert().value("message", ""), "Bitte prüfe deine Internetverbindung");
    EXPECT_TRUE(backend.requests("get_profile").empty());
    ok("alert OK");
    EXPECT_EQ(profile()->tfName->text(), "");
    services::ReachabilityMonitor::setNetworkReachable(true);

    backend.replyOnce("get_profile", reply({{"status", "0"}, {"message", "User does not exist!"}}));
    ok("tap btnProfile");
    // Kept by pointer, because the check further down is about the screen that asked, whatever is
    // in front by then.
    auto unknown = profile();
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert().value("message", ""), "User does not exist!");
    EXPECT_FALSE(unknown->view()->isUserInteractionEnabled);
    ok("alert Ok");
    EXPECT_EQ(screenName(), "MainViewController");

    // A load the back end cannot answer releases the screen.
    signIn();
    backend.replyOnce("get_profile", devbackend::ScriptedReply::json(json::object(), 500));
    ok("tap btnProfile");
    ASSERT_TRUE(waitForOverlayGone(profile()->view()));
    EXPECT_TRUE(profile()->view()->isUserInteractionEnabled);
    EXPECT_TRUE(alert().is_null());
}

// A save carries the whole form, not just the edited field. The requests add up over the test, so
// sent(3) is the fourth save, counted from the first.
TEST_F(OwnProfileTest, EveryEditSendsTheEightFieldsAndTheRadiosFollowTheirRules) {
    open();
    ok("tap btnOne");
    ASSERT_TRUE(waitForSaves(1));
    auto f = sent(0);
    EXPECT_EQ(keys(f), kEight);
    EXPECT_EQ(f["username"], "Ann");
    EXPECT_EQ(f["user_age"], "31");
    EXPECT_EQ(f["gender"], "female");
    EXPECT_EQ(f["dog_name"], "Rex");
    EXPECT_EQ(f["user_id"], me);
    // Text is shown decoded and encoded again for sending: "Walks daily" goes out as
    // "Walks%20daily".
    EXPECT_EQ(f["about"], "Walks%20daily");
    EXPECT_EQ(f["dog_address"], "Main%20Street%201");
    // The button called btnOne stands for the stored value "0", not "1".
    EXPECT_EQ(f["dogs_count"], "0");
    EXPECT_FALSE(profile()->btnTwo->isSelected());
    EXPECT_EQ(file(0), nullptr);

    ok("tap btnOne");  // the chosen count again: cleared and sent empty
    ASSERT_TRUE(waitForSaves(2));
    EXPECT_EQ(sent(1)["dogs_count"], "");
    EXPECT_FALSE(profile()->btnOne->isSelected());
    ok("tap btnMaleOther");
    ASSERT_TRUE(waitForSaves(3));
    ok("tap btnMaleOther");  // the chosen gender again: still chosen, sent again
    ASSERT_TRUE(waitForSaves(4));
    // The repeated tap is the one checked. Unlike the dog count, which a second tap clears, the
    // gender cannot be unset this way.
    EXPECT_EQ(sent(3)["gender"], "male");
    EXPECT_TRUE(profile()->btnMale->isSelected());
    EXPECT_FALSE(profile()->btnFemale->isSelected());
    // The radio itself takes no touch.
    run("tap btnFemale");
    EXPECT_TRUE(profile()->btnMale->isSelected());
    EXPECT_EQ(backend.requests("update").size(), 4u);

    // The keyboard's Done saves the typed text; the e-mail is never sent.
    ok("type tfDogsName Bello & Co");
    ok("done");
    ASSERT_TRUE(waitForSaves(5));
    // Blanks are encoded but the ampersand stays as it is, which is what the back end's copy then
    // holds.
    EXPECT_EQ(sent(4)["dog_name"], "Bello%20&%20Co");
    EXPECT_FALSE(sent(4).count("email"));
}

// A position is pending state: once set it rides on every save until one is confirmed. Here the
// first save is refused and sends ten fields, the second is confirmed and still sends ten, the
// third is back to eight.
TEST_F(OwnProfileTest, APositionGoesWithTheSavesUntilOneIsConfirmed) {
    open();
    // The location button takes the position and the address from the app delegate, so setting
    // them here stands in for a fix.
    appDelegate().locationCoordinates = {52.5, 13.25};
    appDelegate().stringAddress = "Torstraße 1, Berlin";
    backend.replyOnce("update", reply({{"status", "0"}, {"message", "Upload failed"}}));
    ok("tap btnLocation");
    EXPECT_TRUE(backend.requests("update").empty()) << "the location button saves 2 s later";
    advance(2.0);
    ASSERT_TRUE(waitForSaves(1));
    auto f = sent(0);
    EXPECT_EQ(keys(f).size(), 10u);
    EXPECT_EQ(f["latitude"], "52.5");
    EXPECT_EQ(f["longitude"], "13.25");
    // The ß becomes its two UTF-8 bytes, C3 9F, and the blanks %20, while the comma is left alone.
    EXPECT_EQ(f["dog_address"], "Torstra%C3%9Fe%201,%20Berlin");
    EXPECT_TRUE(alert().is_null()) << "a failed save shows nothing";

    // Still unconfirmed: the next save sends the position again; once confirmed, eight.
    ok("tap btnMaleOther");
    ASSERT_TRUE(waitForSaves(2));
    EXPECT_EQ(sent(1)["latitude"], "52.5");
    EXPECT_EQ(profile()->view()->viewWithIdentifier("hud"), nullptr) << "after the location button no overlay";
    ok("tap btnFemaleOther");
    ASSERT_TRUE(waitForSaves(3));
    EXPECT_EQ(keys(sent(2)), kEight);

    // Before the first fix the position is 0.0, 0.0 and the address empty.
    appDelegate().locationCoordinates = {0, 0};
    appDelegate().stringAddress = "";
    ok("tap btnLocation");
    advance(2.0);
    ASSERT_TRUE(waitForSaves(4));
    // Zero counts as a position and is sent like any other, written with its decimal point as
    // "0.0".
    EXPECT_EQ(sent(3)["latitude"], "0.0");
    EXPECT_EQ(sent(3)["dog_address"], "");
}

TEST_F(OwnProfileTest, APlaceholderIsNeverSentAsTheUsersText) {
    // The address and the about text are missing from this profile, so both views show their hints
    // while the form holds no text for them.
    scriptProfile({{"Name", "Ann"}, {"gender", "female"}, {"dogs_count", "0"}, {"age", "30"}, {"dog_name", "Rex"}});
    open();
    ok("tap btnMaleOther");
    ASSERT_TRUE(waitForSaves(1));
    EXPECT_EQ(sent(0)["dog_address"], "");
    EXPECT_EQ(sent(0)["about"], "");
    // The Save button's check sees no address either.
    ok("tap btnSave");
    EXPECT_EQ(alert().value("title", ""), "Profil");
    EXPECT_EQ(alert().value("message", ""), "Adresse ist leer");
    ok("alert OK");
    // Still the one save from before: the empty address stopped the button from sending.
    EXPECT_EQ(backend.requests("update").size(), 1u);

    // The about popup's Done without typing keeps the about text empty.
    ok("tap lblAbout");
    ok("tap btnDone");
    advance(1);
    ASSERT_TRUE(waitForSaves(2));
    EXPECT_EQ(sent(1)["about"], "");
    EXPECT_EQ(profile()->lblAbout->text(), "Erzähl ein wenig über dich");
    EXPECT_EQ(profile()->lblAbout->textColor, AppTheme::lightGray());
    EXPECT_EQ(record("TestNode/" + me), "Erzähl ein wenig über dich");
}

// The button checks the fields before anything is sent, and the realtime record follows only after
// a confirmed save, child by child and only where a child is already there.
TEST_F(OwnProfileTest, TheSaveButtonChecksFirstAndAConfirmedSaveMirrorsOnlyExistingChildren) {
    open();
    ok("type tfName  ");
    ok("tap btnSave");
    EXPECT_EQ(alert().value("message", ""), "Benutzername ist leer");
    ok("alert OK");
    EXPECT_TRUE(backend.requests("update").empty());

    // One child is taken away beforehand, to show that the mirror updates the others and does not
    // bring this one back.
    platform::database::Database::database().reference("Users").child(me).child("dogcount").removeValue();
    ok("type tfName Anna");
    ok("type tfAge 32");
    ok("tap btnSave");
    ASSERT_TRUE(waitForSaves(1));
    EXPECT_EQ(keys(sent(0)), kEight) << "the check adds nothing";
    // The mirror writes after the reply, in its own time, so the name is waited for before the
    // other children are read.
    ASSERT_TRUE(waitUntil([&] { return record("Users/" + me + "/name") == "Anna"; }));
    EXPECT_EQ(record("Users/" + me + "/age"), "32");
    EXPECT_EQ(record("Users/" + me + "/gender"), "female");
    EXPECT_EQ(record("Users/" + me + "/dogname"), "Rex");
    EXPECT_TRUE(record("Users/" + me + "/dogcount").is_null()) << "an absent child stays absent";
    EXPECT_EQ(record("TestNode/" + me), "Walks daily");

    // A refused save leaves the record alone.
    backend.replyOnce("update", reply({{"status", "0"}}));
    ok("type tfName Hanna");
    ok("done");
    ASSERT_TRUE(waitForSaves(2));
    EXPECT_EQ(record("Users/" + me + "/name"), "Anna");
}

// One save is under way at a time, and behind it there is room for just one more, the newest form.
// Three saves started here therefore make two requests: the delayed one, then "Bruno"; "Bello" is
// replaced before it leaves.
TEST_F(OwnProfileTest, SavesReachTheBackEndOneAtATimeAndOnlyTheLatestFormWaits) {
    open();
    // Half a second keeps the first save open while both edits are typed. The script holds for one
    // request, so the second is answered without the delay.
    auto slow = reply({{"status", "1"}});
    slow.delaySeconds = 0.5;
    backend.replyOnce("update", slow);
    ok("tap btnLocation");  // from now on no overlay covers the form
    advance(2.0);           // the delayed save goes out and takes its time
    // The first save has to be out before anything is typed; otherwise the edits could take its
    // place instead of queueing behind it.
    ASSERT_TRUE(waitForRequests("update", 1));
    ok("type tfDogsName Bello");
    ok("done");  // waits for the first
    ok("type tfDogsName Bruno");
    ok("done");  // takes the waiting one's place
    ASSERT_TRUE(waitForSaves(2));
    // A third request must not come, so there is nothing to wait for; 300 ms of real time give it
    // the chance to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    settle();
    ASSERT_EQ(backend.requests("update").size(), 2u);
    EXPECT_EQ(sent(1)["dog_name"], "Bruno");
}

TEST_F(OwnProfileTest, APickedPhotoIsUploadedWithEverySaveAndCachedUnderItsNewLink) {
    open();
    pickPhoto();
    ASSERT_TRUE(waitForSaves(1));
    // The pointer is used only until file() is called again further down; the decoded picture is a
    // copy of its own and stays valid.
    const auto* part = file(0);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->filename, "Postimage.png");
    // A JPEG was picked, yet a PNG goes out, scaled from 1200 by 900 to 640 by 480, so its 4 to 3
    // shape is kept.
    EXPECT_EQ(part->contentType, "image/png");
    auto uploaded = platform::graphics::decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(part->content.data()),
                                                              part->content.size()));
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->width, 640);
    EXPECT_EQ(uploaded->height, 480);

    // The new link is learnt and the uploaded picture cached under it.
    ASSERT_TRUE(waitForRequests("get_profile", 2));
    std::string link;
    // Two loads by now: the one of open() and the one the photo's save started to learn the link.
    // An absent profile or an empty link just keeps the wait going.
    ASSERT_TRUE(waitUntil([&] {
        auto p = profile()->dataManager().profile();
        link = p ? p->profilePic : "";
        return !link.empty();
    }));
    waitForPictureCacheWrites();
    auto cached = imageForKey(UserDefaults::standard(), link);
    ASSERT_NE(cached, nullptr);
    // PNG loses nothing, so the cached picture must equal the decoded upload pixel for pixel. The
    // picked original, being larger, would not.
    EXPECT_EQ(cached->bitmap()->pixels, uploaded->pixels);

    ok("tap btnOne");
    ASSERT_TRUE(waitForSaves(2));
    EXPECT_NE(file(1), nullptr) << "every later save uploads the photo again";
}

// A photo's save loads the profile again, which rewrites the whole record from the back end's
// percent-encoded copy; the mirror's plain values must still be what the record ends with,
// whichever order the database answers in.
TEST_F(OwnProfileTest, AfterAPhotoSaveTheRecordEndsWithTheMirrorsValuesInAnyAnswerOrder) {
    using platform::database::DatabaseTestHooks;
    auto& client = platform::database::Database::database();
    // The two rounds type different names, so a match in the second cannot be left over from the
    // first. They differ otherwise only in the order the held answers go out.
    const struct {
        std::string dogName;
        std::string sent;  // as the save sends it, and the back end's copy keeps it
        bool lastFirst;
    } rounds[] = {{"Bello & Co", "Bello%20&%20Co", false}, {"Bruno & Co", "Bruno%20&%20Co", true}};
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.dogName);
        open();
        // Taken after open() has done its own load, so one more request means that the photo's
        // save has asked for the profile again.
        const auto loads = backend.requests("get_profile").size();
        // Typed without Done: the name is not saved by itself but goes out with the photo's save.
        ok("type tfDogsName " + round.dogName);
        // The hold starts before the photo is picked, so none of the answers its save causes can
        // slip past the chosen order.
        DatabaseTestHooks::holdDelivery(client);
        pickPhoto();
        // The name alone would not do, since it can be right for a moment before the reload
        // rewrites the record. The reload must have been asked for and the new link must have
        // reached the record too.
        auto finished = [&] {
            const auto& p = profile()->dataManager().profile();
            return backend.requests("get_profile").size() > loads && p && !p->profilePic.empty() &&
                   record("Users/" + me + "/dogname") == round.dogName &&
                   record("Users/" + me + "/profilePic") == p->profilePic;
        };
        // Each batch of held answers goes out in the round's order, until the record is whole.
        while (!finished()) {
            // The wait also ends when the record is whole, because then there may be no held
            // answer left to release.
            ASSERT_TRUE(runUntil([&] { return DatabaseTestHooks::heldCount(client) > 0 || finished(); }));
            if (round.lastFirst) DatabaseTestHooks::releaseDeliveryReversed(client);
            else DatabaseTestHooks::releaseDelivery(client);
            DatabaseTestHooks::holdDelivery(client);  // what the released answers start waits again
            runUntilIdle();
        }
        // Ends the hold for good, so the next round's open() gets its answers. Settling lets
        // stragglers land first, since one of them could still overwrite the values checked below.
        DatabaseTestHooks::releaseDelivery(client);
        settle();
        EXPECT_EQ(record("Users/" + me + "/dogname"), round.dogName);
        EXPECT_EQ(record("Users/" + me + "/name"), "Ann");
        EXPECT_EQ(record("Users/" + me + "/profilePic"), profile()->dataManager().profile()->profilePic);
        EXPECT_EQ(sent(backend.requests("update").size() - 1)["dog_name"], round.sent);
    }
}

TEST_F(OwnProfileTest, TheAboutPopupAndThePlaceSearchSave) {
    open();
    ok("tap lblAbout");
    ok("type txtView Loves long walks");
    ok("tap btnDone");
    advance(1);
    ASSERT_TRUE(waitForSaves(1));
    EXPECT_EQ(sent(0)["about"], "Loves%20long%20walks");
    EXPECT_EQ(profile()->lblAbout->text(), "Loves long walks");
    ok("tap lblAbout");
    ok("tap btnCancel");
    // The clock gets the same second as after Done, so a save started by Cancel would have shown
    // by now.
    advance(1);
    EXPECT_EQ(backend.requests("update").size(), 1u);

    ok("tap txtViewAddress");
    ok("place Rosenweg 5|Rosenweg 5, 10115 Berlin|52.53|13.38");
    ASSERT_TRUE(waitForSaves(2));
    EXPECT_EQ(sent(1)["latitude"], "52.53");
    // Decoded this is "Rosenweg 5 , 10115 Berlin": the street stands once, although the place's
    // name and its address both carry it, and a blank precedes the comma.
    EXPECT_EQ(sent(1)["dog_address"], "Rosenweg%205%20,%2010115%20Berlin");
    ok("tap txtViewAddress");
    ok("place cancel");
    ok("tap btnOne");
    ASSERT_TRUE(waitForSaves(3));
    EXPECT_EQ(keys(sent(2)), kEight) << "a cancelled search drops the unsent position";
}

// The Save button names the first empty field in the chosen language, the fields the form
// knows by their own names ("userAge", ...) included.
TEST_F(OwnProfileTest, TheSaveButtonNamesTheFirstEmptyFieldInTheChosenLanguage) {
    // A complete profile. Each round empties one field in a copy of it, so the alert can only be
    // about that field.
    const json filled = {{"Name", "Ann"},      {"gender", "female"},           {"age", "31"},
                         {"dogs_count", "1"},  {"dog_address", "Main%20Street%201"},
                         {"dog_name", "Rex"},  {"about", "Walks%20daily"}};
    const struct Case {
        const char* language;
        const char* field;
        const char* message;
    } cases[] = {{"de", "gender", "Geschlecht ist leer"}, {"de", "age", "Alter ist leer"},
                 {"de", "dog_name", "Name des Hundes ist leer"}, {"de", "about", "Über mich ist leer"},
                 {"en", "age", "Age is empty"}, {"en", "about", "About me is empty"}};
    for (const auto& c : cases) {
        // Stored before the screen is opened again, so the form and the alert are both built in
        // the round's language.
        UserDefaults::standard().set("languageCode", c.language);
        auto user = filled;
        user[c.field] = "";
        scriptProfile(user);
        open();
        ok("tap btnSave");
        EXPECT_EQ(alert().value("message", ""), c.message) << c.language << " " << c.field;
        ok("alert OK");
    }
    EXPECT_TRUE(backend.requests("update").empty());
}

}  // namespace
