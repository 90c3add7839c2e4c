// The two partner grids: loading and filtering the lists, filling the cells (privacy, presence,
// favourite mark), late answers in reused cells, opening a partner's page.
#include <algorithm>
#include <mutex>

#include <gtest/gtest.h>

#include "app/backend/User.hpp"
#include "app/common/RadioButton.hpp"
#include "app/common/Theme.hpp"
#include "app/discovery/DogCell.hpp"
#include "app/discovery/DogPartnerDetailViewController.hpp"
#include "app/discovery/FavouriteViewController.hpp"
#include "app/discovery/ZoriZodViewController.hpp"
#include "app/shell/TabsController.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "app/discovery/PartnerCellFill.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/services/reachability/ReachabilityMonitor.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "DiscoveryTestSupport.hpp"

using namespace norvanta;
using nlohmann::json;
using platform::ui::IndexPath;
using platform::ui::Color;

namespace {

// Exercises both partner grids from the list request down to the single cell. A test seeds
// back-end marks and realtime records, shows a grid, waits for its list request and for the
// overlay to go, then reads the rows and cells. Two tests skip the grid and call fillPartnerCell()
// on a cell of their own, which gives them control over reuse and the order of answers. SetUp()
// answers picture requests and records their paths under a mutex, so a test can also prove that a
// picture was never asked for.
class GridTest : public discoverytest::DiscoveryTest {
protected:
    // Expects exactly one list request, so tests that use this helper count later requests from 2.
    std::shared_ptr<ZoriZodViewController> showNearby() {
        auto grid = showStack<ZoriZodViewController>(VCIdentifier::navZoriZod);
        EXPECT_TRUE(waitUntil([&] { return backend.requests("all_users").size() == 1; }));
        EXPECT_TRUE(waitForOverlayGone(grid->view()));
        return grid;
    }
    std::shared_ptr<FavouriteViewController> showFavourites() {
        auto grid = showStack<FavouriteViewController>(VCIdentifier::navFavVC);
        EXPECT_TRUE(waitForOverlayGone(grid->view()));
        return grid;
    }
    // Waits for the grid's next list reply.
    bool answered(const std::shared_ptr<PartnerGridViewController>& grid, const std::string& endpoint, std::size_t count) {
        // The count is the total since the test began, not the number of new requests. It is
        // compared for equality, so a grid that asks twice can overshoot it and fail the wait.
        return waitUntil([&] { return backend.requests(endpoint).size() == count; }) && waitForOverlayGone(grid->view());
    }
    static std::vector<std::string> names(PartnerGridViewController& grid) {
        std::vector<std::string> out;
        for (const auto& user : grid.dataManager().userData()) out.push_back(user->Name);
        return out;
    }
    // Null when the grid has no cell for the item, so a test that reads a cell relies on the item
    // being laid out.
    static std::shared_ptr<DogCell> cell(PartnerGridViewController& grid, int item) {
        return std::dynamic_pointer_cast<DogCell>(grid.collectionView->cellForItem(IndexPath{0, item}));
    }
    static std::string picture(const std::shared_ptr<platform::ui::ImageView>& view) {
        if (!view->image) return "none";
        return view->image->name().value_or("photo");
    }
    // Marks the partner on the back end, as a confirmed toggle leaves it.
    void markOnBackEnd(const std::string& partner) {
        // The request is built by hand and given straight to the development back end's handler,
        // so no screen takes part and the mark exists before a grid loads.
        devbackend::RecordedRequest request;
        request.method = "POST";
        request.endpoint = "create_user_favourite";
        request.body = json({{"user_id", me}, {"favouriteId", partner}, {"favourite_status", "1"}}).dump();
        dev.handle(request, backend.hostLink());
    }
    // Paths are compared whole and with their leading slash, as in "/ben.png".
    int pictureGets(const std::string& path) {
        std::lock_guard lock(getsMutex);
        return static_cast<int>(std::count(gets.begin(), gets.end(), path));
    }
    void SetUp() override {
        DiscoveryTest::SetUp();
        servePictures([this](const std::string& path) {
            std::lock_guard lock(getsMutex);
            gets.push_back(path);
        });
    }
    // Guards the path list, which the GET handler appends to and pictureGets() reads.
    std::mutex getsMutex;
    std::vector<std::string> gets;
};

TEST_F(GridTest, TheNearbyGridListsTheOthersWithNameAgeDistanceAndPresence) {
    db("Users/" + ben + "/status").setValue("Online");
    platform::runtime::LogCapture log;
    auto grid = showNearby();
    EXPECT_EQ(backend.requests("all_users")[0].json(), json({{"filter", ""}}));
    // The user's id travels in the path and the body holds only the filter; an empty filter asks
    // for everybody.
    EXPECT_EQ(backend.requests("all_users")[0].rest, me);
    // The signed-in user is not in the list. Names stay encoded in the rows, and the cell decodes
    // them, as "Ben B, 34" below shows.
    ASSERT_EQ(names(*grid), (std::vector<std::string>{"Ben%20B", "Cleo"}));
    EXPECT_TRUE(log.contains("userData [" + ben + ", " + cleo + "]")) << log.text();
    // Presence comes from a realtime read after the list has loaded, so the overlay's end does not
    // mean that the label is filled.
    ASSERT_TRUE(waitUntil([&] { return !cell(*grid, 1)->lblOInline->text().empty(); }));

    auto first = cell(*grid, 0);
    EXPECT_EQ(first->lblUsername->text(), "Ben B, 34");
    EXPECT_EQ(first->lblDistance->text(), grid->dataManager().userData()[0]->distance + " km away");
    EXPECT_EQ(first->lblOInline->text(), "Online");
    // Online is a background colour without an image, offline an image on a clear background.
    // Filling a cell has to set both properties, or a reused one would mix the two states.
    EXPECT_EQ(first->imgGreen->image, nullptr);
    EXPECT_EQ(first->imgGreen->backgroundColor, AppTheme::appOnlineColor());
    EXPECT_EQ(first->imgCheck->image, nullptr);
    EXPECT_EQ(first->imgCheck->backgroundColor, AppTheme::favWhiteColor());
    auto second = cell(*grid, 1);
    EXPECT_EQ(second->lblUsername->text(), "Cleo") << "no age, no comma";
    EXPECT_EQ(second->lblOInline->text(), "Offline") << "no status stored";
    EXPECT_EQ(picture(second->imgGreen), "offlineGreen");
    EXPECT_EQ(second->imgGreen->backgroundColor, Color::clear());
    EXPECT_EQ(grid->collectionView->cellsCreated(), 2u);
}

TEST_F(GridTest, TheCheckButtonsFollowTheirTableAsASequence) {
    auto grid = showNearby();
    struct Step {
        const char* tap;
        const char* filter;  // requested
        bool maleSelected, femaleSelected;
        bool maleImage, femaleImage;
    };
    // Both ticked at first.
    const Step steps[] = {
        {"btnMale", "female", false, true, false, true},    // untick male: the female list
        {"btnFemale", "male", false, false, true, false},   // untick female: male's image back, male list
        {"btnMale", "male", true, false, true, false},      // tick male alone: male list
        {"btnFemale", "", true, true, true, true},          // tick female too: everybody
        {"btnFemale", "male", true, false, true, false},
        {"btnMale", "female", false, false, false, true},   // female shows the check while not selected
        {"btnFemale", "female", false, true, false, true},  // ticking it asks for female again, not everybody
    };
    // The first list request was made when the grid appeared, so the first step waits for a total
    // of 2 and the seventh for 8.
    std::size_t requests = 1;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.tap) + " -> " + step.filter);
        ASSERT_TRUE(ok(std::string("tap ") + step.tap));
        ASSERT_TRUE(answered(grid, "all_users", ++requests));
        EXPECT_EQ(backend.requests("all_users").back().json(), json({{"filter", step.filter}}));
        EXPECT_EQ(grid->btnMale->isSelected(), step.maleSelected);
        EXPECT_EQ(grid->btnFemale->isSelected(), step.femaleSelected);
        // The image is checked apart from the selection because they can differ: after the second
        // step male shows its check although neither button is selected.
        EXPECT_EQ(grid->btnMale->image(platform::ui::ControlStates::normal) != nullptr, step.maleImage);
        EXPECT_EQ(grid->btnFemale->image(platform::ui::ControlStates::normal) != nullptr, step.femaleImage);
    }
    EXPECT_EQ(names(*grid), std::vector<std::string>{"Cleo"});
}

TEST_F(GridTest, TheFavouritesCheckButtonsLeaveTheOtherImageAlone) {
    markOnBackEnd(ben);
    auto grid = showFavourites();
    EXPECT_EQ(names(*grid), std::vector<std::string>{"Ben%20B"});
    ASSERT_TRUE(ok("tap btnMale"));
    ASSERT_TRUE(answered(grid, "get_user_favourite", 2));
    EXPECT_EQ(backend.requests("get_user_favourite").back().json(), json({{"filter", "female"}}));
    // Ben, the only marked partner, is male, so the female filter leaves nothing.
    EXPECT_TRUE(names(*grid).empty());
    ASSERT_TRUE(ok("tap btnFemale"));
    ASSERT_TRUE(answered(grid, "get_user_favourite", 3));
    EXPECT_EQ(backend.requests("get_user_favourite").back().json(), json({{"filter", "male"}}));
    // The same two taps on the nearby grid bring male's image back; here both stay empty, although
    // the request asks for the male list.
    EXPECT_EQ(grid->btnMale->image(platform::ui::ControlStates::normal), nullptr);
    EXPECT_EQ(grid->btnFemale->image(platform::ui::ControlStates::normal), nullptr) << "neither shows a check";
}

TEST_F(GridTest, TheCellPictureFollowsThePartnersPrivacyChoice) {
    struct Case {
        const char* choice;    // null: no record
        const char* markOnMe;  // Favourite/<me>/<partner>/Favourite
        bool photo;
    };
    // The mark that counts is the partner's mark on the user, not the row's own favourite field,
    // which is "0" throughout. "Nobody" overrides a mark of "1", and under "Only Favourite" a
    // stored "0" is the same as no mark.
    const Case cases[] = {{nullptr, nullptr, true},       {"Anybody", nullptr, true},
                          {"Nobody", "1", false},         {"Only Favourite", nullptr, false},
                          {"Only Favourite", "0", false}, {"Only Favourite", "1", true}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choice ? c.choice : "(none)") + " / " + (c.markOnMe ? c.markOnMe : "(none)"));
        db("DataProtection").removeValue();
        db("Favourite").removeValue();
        if (c.choice) db("DataProtection/" + ben + "/img_status").setValue(c.choice);
        if (c.markOnMe) db("Favourite/" + me + "/" + ben).setValue({{"Favourite", c.markOnMe}});
        // Each case has its own path, from "/pic0.png" to "/pic5.png", so neither a remembered
        // picture nor an earlier request can decide a later case.
        const std::string path = "/pic" + std::to_string(index++) + ".png";
        // The host link ends in a slash, so the path's own leading slash is cut off before
        // joining.
        User row(json{{"user_id", ben}, {"Name", "Ben"}, {"favourite", "0"}, {"Image", backend.hostLink() + path.substr(1)}});
        auto shown = DogCell::fromPrototype();
        fillPartnerCell(shown, row, {Color::white(), false, false});
        if (c.photo) {
            ASSERT_TRUE(waitUntil([&] { return shown->imgTop->image && shown->imgTop->image->bitmap(); }));
            EXPECT_TRUE(shown->imgBottom->image && shown->imgBottom->image->bitmap());
        } else {
            // No picture will arrive to wait for, so the presence text serves as the sign that the
            // cell's reads are being answered. Checking at once would pass before the cell had had
            // a chance to load anything.
            ASSERT_TRUE(waitUntil([&] { return !shown->lblOInline->text().empty(); }));
            settle();
            EXPECT_EQ(picture(shown->imgTop), "default_user_image");
            EXPECT_EQ(picture(shown->imgBottom), "default_user_image");
            // Hiding the picture is not enough: it must not be requested at all.
            EXPECT_EQ(pictureGets(path), 0);
        }
    }
}

TEST_F(GridTest, LateAnswersForAnEarlierItemNeverPaintAReusedCell) {
    db("Users/" + ben + "/status").setValue("Online");
    // Cleo hides her picture and has no stored status, so a photo or "Online" in the cell could
    // only have come from Ben's answers.
    db("DataProtection/" + cleo + "/img_status").setValue("Nobody");
    runUntilIdle();
    User first(json{{"user_id", ben}, {"Name", "Ben"}, {"favourite", "0"}, {"Image", backend.hostLink() + "ben.png"}});
    User second(json{{"user_id", cleo}, {"Name", "Cleo"}, {"favourite", "1"}, {"Image", backend.hostLink() + "cleo.png"}});
    auto reused = DogCell::fromPrototype();
    auto& client = platform::database::Database::database();
    platform::database::DatabaseTestHooks::holdDelivery(client);
    // Both fills start their reads while delivery is held. The reversed release then brings Ben's
    // answers in last, the order in which a cell without a check on its current item would end up
    // showing him.
    fillPartnerCell(reused, first, {Color::white(), false, false});
    fillPartnerCell(reused, second, {Color::white(), false, false});
    EXPECT_EQ(picture(reused->imgTop), "default_user_image") << "nothing of the previous item meanwhile";
    EXPECT_EQ(reused->lblOInline->text(), "");
    platform::database::DatabaseTestHooks::releaseDeliveryReversed(client);
    settle();
    ASSERT_TRUE(waitUntil([&] { return !reused->lblOInline->text().empty(); }));
    settle();
    EXPECT_EQ(reused->lblUsername->text(), "Cleo");
    EXPECT_EQ(reused->lblOInline->text(), "Offline") << "Ben's Online answer was dropped";
    EXPECT_EQ(picture(reused->imgTop), "default_user_image");
    // Ben's privacy answer was dropped before it could start a download, so his picture was not
    // even fetched.
    EXPECT_EQ(pictureGets("/ben.png"), 0);
    // The mark comes from the second row's favourite "1": an inverted check on a clear background,
    // where an unmarked partner has a white background and no image.
    EXPECT_EQ(picture(reused->imgCheck), "icon_check_invers");
    EXPECT_EQ(reused->imgCheck->backgroundColor, Color::clear());
}

TEST_F(GridTest, OpeningAPartnerWaitsForTheMarkAndASecondQuickTapPushesNothingMore) {
    db("Favourite/" + me + "/" + cleo).setValue({{"Favourite", "1"}});
    auto grid = showNearby();
    auto& client = platform::database::Database::database();
    platform::database::DatabaseTestHooks::holdDelivery(client);
    // The first tap decides which partner opens. The repeated tap and the tap on another row both
    // fall into the wait for the mark and are ignored, so the page pushed later is Cleo's.
    ASSERT_TRUE(ok("select collectionView 1"));
    ASSERT_TRUE(ok("select collectionView 1"));
    ASSERT_TRUE(ok("select collectionView 0"));
    EXPECT_EQ(stack()->viewControllers().size(), 1u) << "nothing before the mark is read";
    platform::database::DatabaseTestHooks::releaseDelivery(client);
    settle();
    ASSERT_EQ(stack()->viewControllers().size(), 2u);
    auto page = std::dynamic_pointer_cast<DogPartnerDetailViewController>(stack()->viewControllers().back());
    ASSERT_TRUE(page);
    // Grid and page share one object, which is why the change made to the row below reaches the
    // cell without a new list request.
    EXPECT_EQ(page->userProfile, grid->dataManager().userData()[1]) << "the row itself";
    EXPECT_TRUE(page->isFav);

    page->userProfile->favourite = "1";  // as a confirmed toggle on the page leaves the row
    ASSERT_TRUE(ok("tap btnBack"));
    // The cell showed no check when it was first filled, so the grid must fill it again when it
    // reappears.
    EXPECT_EQ(picture(cell(*grid, 1)->imgCheck), "icon_check_invers") << "refilled from the row on return";
    ASSERT_TRUE(ok("select collectionView 0"));
    ASSERT_EQ(stack()->viewControllers().size(), 2u);
    // Ben has left no mark on the user, so the flag is read anew for each partner and not carried
    // over from Cleo.
    EXPECT_FALSE(std::dynamic_pointer_cast<DogPartnerDetailViewController>(stack()->viewControllers().back())->isFav);
    EXPECT_EQ(backend.requests("all_users").size(), 1u) << "coming back does not load again";
}

TEST_F(GridTest, EveryPartnerTheGridHoldsOpensOnceScrolledIntoViewClearOfTheTabBar) {
    // Four more owners close to the user bring the list to six, so that the later rows have to be
    // scrolled to.
    for (int i = 0; i < 4; ++i)
        dev.addUser("owner" + std::to_string(i) + "@example.org", "",
                    {{"Name", "Owner " + std::to_string(i)}, {"gender", "female"}, {"latitude", 52.521 + 0.001 * i},
                     {"longitude", 13.401}});
    // In the tab container, as a signed-in user has it: the tab bar below the grid's screen.
    auto tabs = std::dynamic_pointer_cast<TabsController>(
        NavigationHelper::shared().viewController(VCIdentifier::tabs, StoryboardName::tabBar));
    ASSERT_TRUE(tabs);
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    settle();
    auto tab = std::dynamic_pointer_cast<platform::ui::NavigationController>(tabs->children().back());
    ASSERT_TRUE(tab);
    auto grid = std::dynamic_pointer_cast<ZoriZodViewController>(tab->viewControllers().front());
    ASSERT_TRUE(grid);
    ASSERT_TRUE(answered(grid, "all_users", 1));
    // A copy of the list that still points to the same rows, so each opened page can be matched
    // against the order the grid had at the start.
    const auto rows = grid->dataManager().userData();
    ASSERT_EQ(rows.size(), 6u);
    const double barTop = tabs->tabBar->frameInWindow().minY();
    // A precondition for the check at the end of the loop: if the grid stopped well above the bar,
    // no cell could be covered and that check would prove nothing.
    ASSERT_GT(grid->collectionView->frameInWindow().maxY() + 1, barTop) << "the grid reaches down to the bar";
    for (int item = 0; item < static_cast<int>(rows.size()); ++item) {
        SCOPED_TRACE(item);
        auto opened = run("select collectionView " + std::to_string(item));
        ASSERT_TRUE(opened.ok) << opened.message;
        // Cleo, for one, is more than two hundred kilometres away, which brings up the prompt. It
        // has to be dismissed before the stack is looked at.
        if (!tabs->shareView->isHidden()) {  // a partner far away: the share prompt first
            ASSERT_TRUE(ok("tap btnShareCancel"));
        }
        ASSERT_EQ(tab->viewControllers().size(), 2u);
        auto page = std::dynamic_pointer_cast<DogPartnerDetailViewController>(tab->viewControllers().back());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->userProfile, rows[static_cast<std::size_t>(item)]);
        // Back to the grid before the next item, so the depth is 2 again after each opening and
        // the cell's position is measured on the visible grid.
        tab->popViewController(false);
        settle();
        // The content area reaches 1 point under the bar, as the container lays it out.
        EXPECT_LE(cell(*grid, item)->frameInWindow().maxY(), barTop + 1) << "scrolled clear of the tab bar";
    }
}

TEST_F(GridTest, OfflineTheGridShowsTheAlertAndAsksNothing) {
    // Switched off before the grid appears, so its very first load meets the missing network.
    // showNearby() cannot be used here, as it waits for a request that must not come.
    platform::services::ReachabilityMonitor::setNetworkReachable(false);
    auto grid = showStack<ZoriZodViewController>(VCIdentifier::navZoriZod);
    ASSERT_TRUE(alert().is_object()) << screen().dump();
    EXPECT_EQ(alert().value("message", ""), "Please check your internet connection");
    // Dismissed so that the alert found after the tap is a new one, raised by the second attempt.
    ASSERT_TRUE(ok("alert OK"));
    ASSERT_TRUE(ok("tap btnMale"));
    EXPECT_FALSE(grid->btnMale->isSelected()) << "the tap keeps its new state";
    EXPECT_EQ(alert().value("message", ""), "Please check your internet connection");
    // Turned on again before the last checks; the fixture's destructor does the same if an
    // assertion ends the test early.
    platform::services::ReachabilityMonitor::setNetworkReachable(true);
    EXPECT_TRUE(backend.requests("all_users").empty());
    EXPECT_EQ(grid->collectionView->numberOfItems(0), 0);
}

TEST_F(GridTest, AnAccountTheBackEndNoLongerKnowsReturnsToTheStartScreen) {
    // Ids count up from 1 and only three users exist, so this one is unknown to the back end while
    // the application still considers itself signed in.
    LoginDefaults().setUserId("999");
    showStack<ZoriZodViewController>(VCIdentifier::navZoriZod);
    ASSERT_TRUE(waitUntil([&] { return !alert().is_null(); })) << screen().dump();
    EXPECT_EQ(alert().value("message", ""), "User does not exist!");
    // This alert's button is spelled "Ok", unlike the "OK" of the offline alert, and the command
    // has to name it as the alert does.
    ASSERT_TRUE(ok("alert Ok"));
    EXPECT_EQ(window->rootViewController()->contentViewController()->className(), "MainViewController");
}

TEST_F(GridTest, TheFavouritesGridLoadsAtEveryAppearanceAndLocalisesPresence) {
    markOnBackEnd(ben);
    markOnBackEnd(cleo);
    db("Users/" + cleo + "/status").setValue("Online");
    // Set before the grid is shown, so its cells are filled in German from the start.
    platform::foundation::UserDefaults::standard().set("languageCode", "de");
    platform::runtime::LogCapture log;
    auto grid = showFavourites();
    ASSERT_EQ(names(*grid).size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return !cell(*grid, 1)->lblOInline->text().empty(); }));
    // The grid writes the count whenever it asks for it.
    const auto lines = log.lines();
    // Whole lines are compared: a search for "2" inside the text would also match an id or a
    // distance.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "favourite list true"), lines.end()) << log.text();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2"), lines.end()) << log.text();
    EXPECT_EQ(cell(*grid, 0)->lblOInline->text(), "Offline");
    // Compares the last 8 characters, the length of "entfernt", so the distance before it may be
    // any number.
    EXPECT_EQ(cell(*grid, 0)->lblDistance->text().substr(cell(*grid, 0)->lblDistance->text().size() - 8), "entfernt");
    EXPECT_EQ(cell(*grid, 1)->imgCheck->backgroundColor, Color::clear());
    EXPECT_EQ(picture(cell(*grid, 1)->imgCheck), "icon_check_invers");

    ASSERT_TRUE(ok("select collectionView 0"));
    ASSERT_TRUE(waitUntil([&] { return stack()->viewControllers().size() == 2; }));
    ASSERT_TRUE(ok("tap btnBack"));
    // Returning from the page causes a second request, because this grid loads at each appearance;
    // the nearby grid keeps its list. The filter is still empty since neither button was tapped.
    ASSERT_TRUE(answered(grid, "get_user_favourite", 2));
    EXPECT_EQ(backend.requests("get_user_favourite").back().json(), json({{"filter", ""}}));
}

}  // namespace

namespace {
TEST(DogCellTest, TheTopPictureStaysCircularAtEveryItemSize) {
    testsupport::TempFolder folder;
    auto cell = DogCell::fromPrototype();
    // One cell is resized up and then down, so a radius computed once or only ever enlarged would
    // fail. At 200 the picture is 80 high with a radius of 40, at 250 it is 100 and 50, at 235 it
    // is 94 and 47.
    for (double height : {200.0, 250.0, 235.0}) {
        cell->setFrame({0, 0, 180, height});
        // Runs the layout at once, as the picture's frame and radius follow from it and not from
        // setFrame() alone.
        cell->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(cell->imgTop->frame().height(), height * 0.4);
        EXPECT_DOUBLE_EQ(cell->imgTop->layer().cornerRadius, height * 0.2);
        // Without clipping, the rounded corners would not cut the picture itself.
        EXPECT_TRUE(cell->imgTop->clipsToBounds());
    }
}
}  // namespace
