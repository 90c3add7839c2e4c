// The partner's page: its texts, presence and last-seen line under the partner's privacy
// choices, the picture rule, the favourite toggle (refused and confirmed), the far-partner
// notification and opening the chat on the profile route.
#include <gtest/gtest.h>

#include "app/backend/User.hpp"
#include "app/common/DistanceWarning.hpp"
#include "app/common/Theme.hpp"
#include "app/chat/ChatViewController.hpp"
#include "app/discovery/DogPartnerDetailViewController.hpp"
#include "app/discovery/PartnerDistance.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Storyboard.hpp"
#include "DiscoveryTestSupport.hpp"

using namespace norvanta;
using nlohmann::json;

namespace {

// Drives the partner's page through the running application against the loopback back end and the
// in-process realtime database. A test seeds realtime records, builds a user row with row(),
// pushes the page with open(), then reads labels, pictures and stored records back. open() settles
// before it returns, so tests about an intermediate state hold the database's delivery first and
// release the answers in a chosen order. The row is shared with the page by pointer, which lets a
// test see what a toggle writes into it. The PartnerDistance test stands apart and needs neither
// screen nor back end.
class DetailTest : public discoverytest::DiscoveryTest {
protected:
    // Pushes a page for the row onto a stack that shows a stand-in opener.
    std::shared_ptr<DogPartnerDetailViewController> open(std::shared_ptr<User> row, bool isFav = false) {
        // The plain opener makes the stack one deep before the push, so an opened page gives a
        // count of 2 and a chat on top of it 3. Every call installs a new root, so looped cases do
        // not inherit the previous page.
        auto opener = std::make_shared<platform::ui::ViewController>();
        auto nav = platform::ui::NavigationController::withRoot(opener);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        auto page = std::dynamic_pointer_cast<DogPartnerDetailViewController>(
            NavigationHelper::shared().viewController(VCIdentifier::dogDetail, StoryboardName::tabBar));
        EXPECT_TRUE(page);
        // The row and the mark are set before the push, so they are in place by the time the push
        // brings the page's view up.
        page->userProfile = std::move(row);
        page->isFav = isFav;
        nav->pushViewController(page, false);
        settle();
        return page;
    }
    // Given fields replace the defaults key by key and the rest stay: row({{"distance", "21"}})
    // changes the distance alone. The id remains Ben's unless overridden, so records stored under
    // his id apply to the page.
    std::shared_ptr<User> row(json fields = json::object()) {
        json base = {{"user_id", ben}, {"Name", "Ben%20B"}, {"age", "34"}, {"gender", "male"}, {"distance", "1.2"},
                     {"favourite", "0"}, {"dog_name", "Rex"}, {"dogs_count", "1"}, {"about", "Hi"}};
        base.update(fields);
        return std::make_shared<User>(base);
    }
    // Named resources come back by name, an image without a name as "photo" and a missing image as
    // "none", so one string comparison tells the three apart.
    static std::string image(const std::shared_ptr<platform::ui::ImageView>& view) {
        return view->image ? view->image->name().value_or("photo") : "none";
    }
};

TEST_F(DetailTest, TheTextsComeFromTheRow) {
    struct Case {
        json fields;
        const char* name;
        const char* gender;
        const char* dogsName;
        const char* dogs;
    };
    // An empty age drops the comma as well, gender is matched without regard to case, and anything
    // but male, even an empty value, reads "female". "Rex%2BJunior" decodes to a plus sign, which
    // is then shown as a space. Empty dog fields become "-", while "0" is a real count and stays.
    const Case cases[] = {
        {json{{"age", ""}, {"gender", "MaLe"}}, "Ben B", "male", "Rex", "1"},
        {json{{"gender", "female"}, {"dog_name", "Rex%2BJunior"}, {"dogs_count", "pack"}}, "Ben B, 34", "female", "Rex Junior", "pack"},
        {json{{"gender", ""}, {"dog_name", ""}, {"dogs_count", ""}}, "Ben B, 34", "female", "-", "-"},
        {json{{"gender", "other"}, {"dogs_count", "0"}}, "Ben B, 34", "female", "Rex", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.dump());
        auto page = open(row(c.fields));
        EXPECT_EQ(page->lblName->text(), c.name);
        EXPECT_EQ(page->lblGender->text(), c.gender);
        EXPECT_EQ(page->lblDogsName->text(), c.dogsName);
        EXPECT_EQ(page->lblNumofDogs->text(), c.dogs);
        EXPECT_EQ(page->lblDistance->text(), "1.2 km away");
        EXPECT_EQ(page->lblAbout->text(), "Hi");
        EXPECT_EQ(image(page->imgFav), "none");
        EXPECT_DOUBLE_EQ(page->imgUser->layer().cornerRadius, page->imgUser->frame().height() / 2);
    }
    // The loop's rows carry "0" and show no check; an empty favourite is not "0", and the page
    // draws the check for it.
    EXPECT_EQ(image(open(row({{"favourite", ""}}))->imgFav), "icon_check");
}

TEST_F(DetailTest, PresenceAndTheLastSeenLineFollowTheRecordsAndThePrivacyChoice) {
    db("Users/" + ben).setValue({{"status", "Online"}, {"time_stamp", 1000}});
    auto online = open(row());
    EXPECT_EQ(online->lblOnline->text(), "Online");
    EXPECT_EQ(image(online->imgOnlinew), "none");
    EXPECT_EQ(online->imgOnlinew->backgroundColor, AppTheme::appOnlineColor());
    EXPECT_EQ(online->lastSeen->text(), "") << "an online partner has no last-seen line";

    // Only the status child is replaced, so the time stamp written above stays and the offline
    // page has a time to show.
    db("Users/" + ben + "/status").setValue("Offline");
    struct Case {
        const char* choice;
        bool isFav;
        bool hidden;
    };
    // With "Only Favourite" the line depends on isFav alone, whereas "Nobody" hides it even when
    // isFav is true. No record at all behaves like "Anybody".
    for (const Case& c : {Case{nullptr, false, false}, Case{"Anybody", false, false}, Case{"Nobody", true, true},
                          Case{"Only Favourite", false, true}, Case{"Only Favourite", true, false}}) {
        SCOPED_TRACE(std::string(c.choice ? c.choice : "(none)") + (c.isFav ? " fav" : ""));
        // Clears the choice of the previous pass; otherwise a case without a choice would run
        // under a leftover one.
        db("DataProtection").removeValue();
        if (c.choice) db("DataProtection/" + ben + "/lastseen_status").setValue(c.choice);
        auto page = open(row(), c.isFav);
        EXPECT_EQ(page->lblOnline->text(), "Offline");
        EXPECT_EQ(image(page->imgOnlinew), "offlineGreen");
        // rfind from position 0 is a prefix check, leaving the formatted time open. The text is
        // filled in even in the hidden cases, so privacy shows in isHidden() and not in an empty
        // label.
        EXPECT_EQ(page->lastSeen->text().rfind("Last Seen: ", 0), 0u) << page->lastSeen->text();
        EXPECT_EQ(page->lastSeen->isHidden(), c.hidden);
    }
}

TEST_F(DetailTest, ALastSeenAnswerBeforeThePresenceAnswerWaitsForIt) {
    db("Users/" + ben).setValue({{"status", "Online"}, {"time_stamp", 1000}});
    runUntilIdle();
    auto& client = platform::database::Database::database();
    // Delivery is held before the page opens, so its reads are all waiting when the release
    // starts. The reversed release answers the latest read first, which puts the last-seen answer
    // ahead of the presence answer. A page that took unknown presence for offline would leave a
    // last-seen line under an online partner.
    platform::database::DatabaseTestHooks::holdDelivery(client);
    auto page = open(row());
    platform::database::DatabaseTestHooks::releaseDeliveryReversed(client);
    settle();
    EXPECT_EQ(page->lblOnline->text(), "Online");
    EXPECT_EQ(page->lastSeen->text(), "");
}

TEST_F(DetailTest, ThePictureFollowsThePartnersChoiceAndItsOverlayNeverOutlivesItsBound) {
    db("DataProtection/" + ben + "/img_status").setValue("Nobody");
    auto hidden = open(row({{"Image", "http://127.0.0.1:1/x.png"}}));
    EXPECT_EQ(image(hidden->imgUser), "default_user_image");
    EXPECT_FALSE(hidden->view()->viewWithIdentifier("hud"));

    // "Only Favourite": the overlay while the mark is read; a read that never answers
    // releases the page after the bound, and the picture stays the placeholder.
    db("DataProtection/" + ben + "/img_status").setValue("Only Favourite");
    runUntilIdle();
    auto& client = platform::database::Database::database();
    // The two reads come one after the other: the mark is asked for only once the privacy answer
    // has arrived. Releasing and holding again at once lets the first answer through and catches
    // the second read, which leaves the overlay up.
    platform::database::DatabaseTestHooks::holdDelivery(client);
    auto page = open(row({{"Image", "http://127.0.0.1:1/x.png"}}));
    platform::database::DatabaseTestHooks::releaseDelivery(client);  // the privacy answer...
    platform::database::DatabaseTestHooks::holdDelivery(client);     // ...but not the mark's
    runUntilIdle();
    EXPECT_TRUE(page->view()->viewWithIdentifier("hud"));
    // One second past the bound on the test's clock, so the timeout has fired without a real wait.
    advance(DogPartnerDetailViewController::kMarkReadBound + 1);
    runUntilIdle();
    EXPECT_FALSE(page->view()->viewWithIdentifier("hud"));
    EXPECT_EQ(image(page->imgUser), "default_user_image");
    // The held answer is discarded before the hold is lifted; the other order would deliver it to
    // the page after all.
    platform::database::DatabaseTestHooks::dropHeld(client);
    platform::database::DatabaseTestHooks::releaseDelivery(client);
}

TEST_F(DetailTest, ARefusedToggleChangesNothingAndTellsTheUser) {
    backend.reply("create_user_favourite", devbackend::ScriptedReply::json({{"status", "0"}}));
    auto partner = row();
    auto page = open(partner);
    ASSERT_TRUE(ok("tap btnFav"));
    EXPECT_EQ(image(page->imgFav), "icon_check") << "shown at once";
    ASSERT_TRUE(waitUntil([&] { return !alert().is_null(); }));
    EXPECT_EQ(alert().value("message", ""), "Request failed!");
    EXPECT_EQ(image(page->imgFav), "none") << "back to what is kept";
    EXPECT_EQ(partner->favourite, "0");
    EXPECT_TRUE(tree("Favourite").is_null());
    ASSERT_TRUE(ok("alert OK"));
    ASSERT_TRUE(ok("tap btnFav"));
    // The first alert was dismissed above, so an alert now belongs to the second refusal.
    ASSERT_TRUE(waitUntil([&] { return backend.requests("create_user_favourite").size() == 2 && !alert().is_null(); }));
    // The second tap asks for "1" again because the refusal left the row at "0". Had the page kept
    // the shown check as its state, this request would carry "0".
    EXPECT_EQ(backend.requests("create_user_favourite").back().json().value("favourite_status", ""), "1");
}

TEST_F(DetailTest, AConfirmedToggleWritesTheBackEndThenTheMarkThenTheRow) {
    auto partner = row();
    auto page = open(partner);
    ASSERT_TRUE(ok("tap btnFav"));
    // The row is the last of the three writes, so once it reads "1" the back end and the mark can
    // be checked without further waiting.
    ASSERT_TRUE(waitUntil([&] { return partner->favourite == "1"; }));
    EXPECT_EQ(backend.requests("create_user_favourite").at(0).json(),
              json({{"user_id", me}, {"favouriteId", ben}, {"favourite_status", "1"}}));
    // A mark is stored under the marked person first and the marking person second: this is the
    // user's mark on Ben.
    EXPECT_EQ(tree("Favourite/" + ben + "/" + me), json({{"Favourite", "1"}}));
    EXPECT_TRUE(tree("RecentChatUserList").is_null()) << "no conversation, no entry";
    EXPECT_EQ(image(page->imgFav), "icon_check");
    EXPECT_FALSE(page->view()->viewWithIdentifier("hud"));

    // With a conversation, the partner's entry for me takes the status too; the page may go.
    db("RecentChatUserList/" + ben + "/" + me).setValue({{"_id", me}, {"favourite", "1"}, {"last_message", "hi"}});
    runUntilIdle();
    ASSERT_TRUE(ok("tap btnFav"));
    // The page is popped and the test's own reference dropped while the toggle is under way. The
    // mark, the conversation entry and the row must still be written, so the confirmation may not
    // depend on the page being alive.
    stack()->popViewController(false);
    page.reset();
    ASSERT_TRUE(waitUntil([&] { return partner->favourite == "0"; }));
    settle();
    EXPECT_EQ(tree("Favourite/" + ben + "/" + me), json({{"Favourite", "0"}}));
    EXPECT_EQ(tree("RecentChatUserList/" + ben + "/" + me + "/favourite"), "0");
    // Only the favourite child of the entry changes; replacing the whole entry would lose the last
    // message.
    EXPECT_EQ(tree("RecentChatUserList/" + ben + "/" + me + "/last_message"), "hi");
}

TEST_F(DetailTest, DistanceFireOnlyOverTwentyKilometresWhileTheWarningIsOn) {
    int fired = 0;
    auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        "distanceFire", [&](const auto&) { ++fired; });
    struct Case {
        const char* distance;
        bool warning;
        bool fires;
    };
    // The limit is compared in whole kilometres and must be exceeded: "20.9" and "20,5" both count
    // as 20 and stay silent, while "25,5" counts as 25 and fires. "1,234" is 1234. Text with a
    // unit or no text gives no distance, so nothing fires, and 500 stays silent with the warning
    // off.
    for (const Case& c : {Case{"21", true, true}, Case{"20.9", true, false}, Case{"20", true, false},
                          Case{"1,234", true, true}, Case{"20,5", true, false}, Case{"25,5", true, true},
                          Case{"21 km", true, false}, Case{"", true, false}, Case{"500", false, false}}) {
        SCOPED_TRACE(c.distance);
        // The warning is stored per user and has to be set before the page opens, as opening is
        // what posts the notification.
        DistanceWarning().setvalidValue(c.warning, me);
        fired = 0;
        open(row({{"distance", c.distance}}));
        EXPECT_EQ(fired, c.fires ? 1 : 0);
    }
}

TEST(PartnerDistance, CommasAreReadAsTheirWriterMeantThem) {
    struct Case {
        const char* text;
        std::optional<long> km;
    };
    // A comma followed by groups of three digits separates thousands, so "1,234.5" gives 1234; a
    // single comma before fewer digits is a decimal comma, so "20,5" gives 20. "1,2,3" fits
    // neither and has no value. Fractions are cut towards zero, -3.5 to -3, and the whole text
    // must be a finite number, without leading space or unit.
    for (const Case& c : {Case{"21", 21}, Case{"20.9", 20}, Case{"1,234", 1234}, Case{"1,234.5", 1234},
                          Case{"20,5", 20}, Case{"205", 205}, Case{"12,345,678", 12345678}, Case{"1,2,3", std::nullopt},
                          Case{"", std::nullopt}, Case{" 21", std::nullopt}, Case{"21km", std::nullopt},
                          Case{"inf", std::nullopt}, Case{"nan", std::nullopt}, Case{"-3.5", -3}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wholeKilometres(c.text), c.km);
    }
}

// A chat screen that remembers what its opener had set when its view loaded.
class RecordingChat : public ChatViewController {
public:
    // The flag is copied before the base class runs, so nothing its loading does can change the
    // recorded value.
    void viewDidLoad() override {
        markAtLoad = fevMarkChk;
        ChatViewController::viewDidLoad();
    }
    // Empty until the view loads, which keeps "not loaded" distinct from a mark that was false.
    std::optional<bool> markAtLoad;
};

TEST_F(DetailTest, TheChatOpensOnceOnTheProfileRouteAndTheOwnMarkMayLandAfterThePush) {
    // Takes the chat screen's place in the registry, so the page's ordinary navigation creates the
    // recording subclass.
    platform::ui::StoryboardRegistry::shared().registerScreen(rawValue(StoryboardName::tabBar),
                                                             rawValue(VCIdentifier::chatVC),
                                                             [] { return std::make_shared<RecordingChat>(); });
    db("Favourite/" + me + "/" + ben).setValue({{"Favourite", "1"}});  // Ben marked me
    db("Favourite/" + ben + "/" + me).setValue({{"Favourite", "1"}});  // I marked Ben
    runUntilIdle();
    auto partner = row();
    auto page = open(partner);
    auto& client = platform::database::Database::database();
    platform::database::DatabaseTestHooks::holdDelivery(client);
    ASSERT_TRUE(ok("tap btnChat"));
    // The second tap comes while the first opening still waits for its answers; it must start
    // neither another pair of reads nor a second push.
    ASSERT_TRUE(ok("tap btnChat"));
    EXPECT_EQ(stack()->viewControllers().size(), 2u) << "pushed only once the partner's mark is read";
    ASSERT_EQ(platform::database::DatabaseTestHooks::heldCount(client), 2u) << "one opening: two reads";
    // The partner's mark answers first: the chat is pushed; my own mark's answer comes after.
    platform::database::DatabaseTestHooks::releaseDeliveryReversed(client);
    settle();
    ASSERT_EQ(stack()->viewControllers().size(), 3u);
    auto chat = std::dynamic_pointer_cast<RecordingChat>(stack()->viewControllers().back());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->userProfile, partner) << "the same row, not a copy";
    EXPECT_FALSE(chat->isFromChat);
    EXPECT_TRUE(chat->userProfileExist);
    EXPECT_EQ(chat->lastSeenUserID, ben);
    EXPECT_FALSE(chat->openUserDetail);
    EXPECT_TRUE(chat->isFavByOther);
    // Together with the next check this fixes the order: the flag was false when the chat loaded
    // and turned true afterwards, so the late answer was written into a chat already on screen.
    EXPECT_EQ(chat->markAtLoad, std::optional<bool>(false)) << "the push did not wait for my own mark";
    EXPECT_TRUE(chat->fevMarkChk) << "the late answer still reaches the chat";

    // Unmarked both ways: neither flag; the page opens a chat again after the first one.
    db("Favourite").removeValue();
    // Back to a depth of 2. The guard against double taps must have been lifted by now, or the
    // next tap would do nothing and the wait would fail.
    stack()->popViewController(false);
    settle();
    ASSERT_TRUE(ok("tap btnChat"));
    ASSERT_TRUE(waitUntil([&] { return stack()->viewControllers().size() == 3u; }));
    chat = std::dynamic_pointer_cast<RecordingChat>(stack()->viewControllers().back());
    ASSERT_TRUE(chat);
    EXPECT_FALSE(chat->isFavByOther);
    EXPECT_FALSE(chat->fevMarkChk);
}

}  // namespace
