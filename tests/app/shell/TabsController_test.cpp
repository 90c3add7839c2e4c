// The tab container: the first tab, icons, fresh stacks per selection with the container as
// their screens' delegate, the push routing into the chat list, the content size, the share
// popup; and the banner screen the hosting screens embed.
#include <gtest/gtest.h>

#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/Constants.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/PushRouting.hpp"
#include "app/shell/TabsController.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/ads/MobileAds.hpp"
#include "platform/ui/ActivityViewController.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/TextScreen.hpp"
#include "platform/ui/UserInput.hpp"
#include "ShellTestSupport.hpp"

using namespace norvanta;
using platform::ui::NavigationController;
using platform::ui::UserInput;
using platform::ui::ViewController;

namespace {

// The window is a member and gtest builds a new fixture object per test, so tests do not share a
// window or the controllers under it. The tabs become its root controller, which lets taps and
// text-screen snapshots work on a container that is really on screen.
class TabsTest : public shelltest::ShellTest {
protected:
    // The delegate gets the same window that show() fills, so app code asking the delegate for its
    // window reaches the one the test inspects.
    void SetUp() override {
        ShellTest::SetUp();
        window->makeKeyAndVisible();
        appDelegate().setWindow(window);
    }
    // The flag is written before the container is created, so loading finds it in place; the
    // default also clears a value left over from an earlier test. A failed cast is reported but
    // does not stop the test, so the caller would carry on with a null pointer.
    std::shared_ptr<TabsController> show(bool fromNotification = false) {
        setIsFromNotification(fromNotification);
        auto tabs = std::dynamic_pointer_cast<TabsController>(
            NavigationHelper::shared().viewController(VCIdentifier::tabs, StoryboardName::tabBar));
        EXPECT_TRUE(tabs);
        window->setRootViewController(tabs);
        return tabs;
    }
    // Collects all lit icons rather than the first one. Comparing the result with a one-element
    // list therefore also proves that the icon of the previous tab went dark.
    static std::vector<int> highlighted(const TabsController& tabs) {
        std::vector<int> out;
        for (std::size_t i = 0; i < tabs.tabIcons.size(); ++i)
            if (tabs.tabIcons[i]->isHighlighted) out.push_back(static_cast<int>(i));
        return out;
    }
    // The first screen of each child stack, in the order the children were added.
    static std::vector<std::shared_ptr<ViewController>> tabScreens(const TabsController& tabs) {
        std::vector<std::shared_ptr<ViewController>> out;
        // Children that are not navigation stacks are skipped. front() needs a stack holding at
        // least one screen.
        for (const auto& child : tabs.children())
            if (auto stack = std::dynamic_pointer_cast<NavigationController>(child))
                out.push_back(stack->viewControllers().front());
        return out;
    }
    // False covers both a view that cannot be found and a tap that is not accepted. The null check
    // comes first, so a missing view is not dereferenced.
    static bool tap(TabsController& tabs, const std::string& id) {
        auto view = tabs.view()->viewWithIdentifier(id);
        return view && UserInput::tap(*view).ok;
    }
    std::shared_ptr<platform::ui::Window> window = std::make_shared<platform::ui::Window>();
};

}  // namespace

TEST_F(TabsTest, LoadsWithTheNearbyGridTheSearchIconAndTheHiddenPopup) {
    // The capture must exist before show(), because the expected line is logged while the
    // container loads.
    platform::runtime::LogCapture log;
    auto tabs = show();
    EXPECT_TRUE(log.contains("isFromNotification false"));
    EXPECT_EQ(highlighted(*tabs), std::vector<int>{0});
    auto screens = tabScreens(*tabs);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0]->className(), "ZoriZodViewController");
    EXPECT_EQ(screens[0]->storyboard(), nullptr) << "the stack, not its screen, comes from the storyboard";
    // The added stack has to be fitted to the content area, whatever size its view had before.
    EXPECT_EQ(tabs->children()[0]->view()->frame().size, tabs->contentView()->frame().size);
    EXPECT_TRUE(tabs->shareView->isHidden());
    EXPECT_TRUE(tabs->alertView->isHidden());
    EXPECT_EQ(tabs->alertView->layer().cornerRadius, 8);
    EXPECT_EQ(tabs->shareApp->layer().cornerRadius, 8);
}

TEST_F(TabsTest, APushRoutesTheFirstTabIntoTheChatListOnce) {
    auto tabs = show(true);
    // The flag is used up by the first load. That is why selecting the same tab again below opens
    // the ordinary grid and not the chat list.
    EXPECT_FALSE(isFromNotification());
    EXPECT_EQ(tabScreens(*tabs).back()->className(), "ChatListVC");
    EXPECT_EQ(highlighted(*tabs), std::vector<int>{0}) << "the search icon, not the chat's";
    ASSERT_TRUE(tap(*tabs, "btnSearch"));
    EXPECT_EQ(tabScreens(*tabs).back()->className(), "ZoriZodViewController");
}

TEST_F(TabsTest, EverySelectionAddsAFreshStackOnTopWithTheContainerAsDelegate) {
    auto tabs = show();
    // Selecting the tab already on show is not ignored: one stack from loading plus two taps gives
    // the three screens counted below.
    ASSERT_TRUE(tap(*tabs, "btnFavourite"));
    ASSERT_TRUE(tap(*tabs, "btnFavourite"));
    EXPECT_EQ(highlighted(*tabs), std::vector<int>{1});
    auto screens = tabScreens(*tabs);
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[1]->className(), "FavouriteViewController");
    EXPECT_NE(screens[1], screens[2]);
    // Earlier stacks remain as children, so the newest view must be the last subview to cover
    // them.
    EXPECT_EQ(tabs->contentView()->subviews().back(), tabs->children().back()->view());
    for (const auto& screen : screens) {
        auto* holder = dynamic_cast<TabBarDelegateHolder*>(screen.get());
        ASSERT_TRUE(holder);
        // The screens refer to the container weakly. It owns them through its child stacks, so a
        // strong reference back would form a cycle and keep both alive.
        EXPECT_EQ(holder->delegate.lock(), tabs);
    }

    struct Case {
        const char* button;
        const char* screen;
        int icon;
    };
    // The icon-only buttons are listed on the text screen by the screen each one opens.
    auto listedAs = [&](const std::string& button) {
        // A fresh snapshot is taken per call. The fallback text tells a button that is not listed
        // from one that is listed without a text.
        auto snapshot = platform::ui::TextScreen::snapshot(*window);
        auto element = snapshot.find(button);
        return element ? element->info.text.value_or("") : std::string("(not listed)");
    };
    EXPECT_EQ(listedAs("btnSearch"), screens[0]->className());
    EXPECT_EQ(listedAs("btnFavourite"), screens[1]->className());
    // Each tap appends one stack, so the last screen belongs to the current case. Icon numbers
    // continue after 0 for search and 1 for favourites.
    for (const Case& c : {Case{"btnChat", "ChatListVC", 2}, Case{"btnInfo", "ImfoViewController", 3},
                          Case{"btnProfile", "UserProfileViewController", 4},
                          Case{"btnSetting", "SetingViewController", 5}}) {
        EXPECT_EQ(listedAs(c.button), c.screen);
        ASSERT_TRUE(tap(*tabs, c.button));
        EXPECT_EQ(tabScreens(*tabs).back()->className(), c.screen);
        EXPECT_EQ(highlighted(*tabs), std::vector<int>{c.icon});
    }
    // Position 5 follows from the taps so far: 0 from loading, 1 and 2 favourites, 3 chat, 4 info,
    // 5 profile, 6 settings. Adding or removing a tap above shifts these indexes.
    auto* profile = dynamic_cast<UpdateUserDataHolder*>(tabScreens(*tabs)[5].get());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->delegateUser.lock(), tabs) << "only the profile screen gets delegateUser";
    auto* settings = dynamic_cast<UpdateUserDataHolder*>(tabScreens(*tabs)[6].get());
    // Holds either when the settings screen has no such reference at all or when the reference was
    // left unset.
    EXPECT_TRUE(!settings || settings->delegateUser.expired());
}

TEST_F(TabsTest, TheContentAreaBottomFollowsIncreaseContentSizeAndEachTabAppearingResetsIt) {
    auto tabs = show();
    EXPECT_DOUBLE_EQ(tabs->containerBottom->constant(), 1.0);
    tabs->increaseContentSize(true);
    EXPECT_DOUBLE_EQ(tabs->containerBottom->constant(), -56.0);
    // The constant is set, not moved by a step. Going from 1 to -56 is a change of 57, and a
    // second step would have given -113.
    tabs->increaseContentSize(true);
    EXPECT_DOUBLE_EQ(tabs->containerBottom->constant(), -56.0);
    ASSERT_TRUE(tap(*tabs, "btnInfo"));  // the tab screen calls increaseContentSize(false)
    EXPECT_DOUBLE_EQ(tabs->containerBottom->constant(), 1.0);
    // Enlarged again first, since the tap already brought the constant back to 1 and the call with
    // false would otherwise have nothing to undo.
    tabs->increaseContentSize(true);
    tabs->increaseContentSize(false);
    EXPECT_DOUBLE_EQ(tabs->containerBottom->constant(), 1.0);
}

TEST_F(TabsTest, DistanceFireShowsOnePopupAndSharingHidesItBeforeTheSheet) {
    auto tabs = show();
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    platform::runtime::LogCapture log;
    // The popup does not depend on the payload, and a second post while it is open changes
    // nothing: a single tap on shareApp below is enough to hide it.
    center.post("distanceFire", {{"ignored", true}});
    center.post("distanceFire");
    EXPECT_TRUE(log.contains("notification fire distance"));
    EXPECT_FALSE(tabs->shareView->isHidden());
    EXPECT_FALSE(tabs->alertView->isHidden());

    ASSERT_TRUE(tap(*tabs, "shareApp"));
    EXPECT_TRUE(tabs->shareView->isHidden());
    auto sheet = std::dynamic_pointer_cast<platform::ui::ActivityViewController>(tabs->presentedViewController());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    EXPECT_EQ(std::get<std::string>(sheet->activityItems()[0]), ShareAppLink());
    EXPECT_TRUE(sheet->cancel());
    // Lets work queued by closing the sheet finish, so a popup that came back late would still be
    // noticed.
    runUntilIdle();
    EXPECT_TRUE(tabs->shareView->isHidden()) << "closing the sheet does not bring the popup back";

    // Hiding the popup by sharing does not use it up; a later post shows it again, this time to
    // test the cancel button.
    center.post("distanceFire");
    ASSERT_TRUE(tap(*tabs, "btnShareCancel"));
    EXPECT_TRUE(tabs->shareView->isHidden());
    EXPECT_TRUE(tabs->alertView->isHidden());

    // The window and the local pointer are the two owners released here. If the object then
    // expires, neither its child screens nor its notification observation was holding it.
    std::weak_ptr<TabsController> gone = tabs;
    window->setRootViewController(nullptr);
    tabs.reset();
    EXPECT_TRUE(gone.expired());
    center.post("distanceFire");  // the container's observation went with it
}

TEST_F(TabsTest, AHostedBannerSendsOneRequestForTheUnitAndSitsInTheHeader) {
    auto header = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 64, 375, 50});
    auto& ads = platform::services::MobileAds::sharedInstance();
    hostBanner(*header);
    EXPECT_EQ(ads.requestedUnitsForTesting(), std::vector<std::string>{bannerAdUnit()});
    ASSERT_EQ(header->subviews().size(), 1u);
    auto bannerScreenView = header->subviews()[0];
    // The frame is in the header's own coordinates, so the header's y of 64 does not appear in it.
    EXPECT_EQ(bannerScreenView->frame(), (platform::ui::Rect{0, 0, 375, 50}));
    ASSERT_EQ(bannerScreenView->subviews().size(), 1u);
    auto banner = std::dynamic_pointer_cast<platform::services::BannerView>(bannerScreenView->subviews()[0]);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->adUnitID, bannerAdUnit());
    EXPECT_EQ(banner->frame().size, platform::services::kAdSizeBanner);
    EXPECT_EQ(banner->rootViewController(), nullptr) << "the host keeps only the view; the reference does not dangle";
    hostBanner(*header);
    EXPECT_EQ(ads.requestCountForTesting(), 2) << "every hosting load asks anew";
}

TEST_F(TabsTest, ThePopupTextsHaveTheirGermanWording) {
    // Stored before show(), so the container already loads with German as its language.
    defaults().set("languageCode", "de");
    auto tabs = show();
    EXPECT_EQ(tabs->shareApp->currentTitle(), "Teilen");
    auto message = std::dynamic_pointer_cast<platform::ui::Label>(tabs->view()->viewWithIdentifier("lblShareMessage"));
    ASSERT_TRUE(message);
    // Only the first 30 bytes are compared, leaving the rest of the wording free to change. They
    // are plain ASCII, so the byte-wise cut does not split a character.
    EXPECT_EQ(message->text().substr(0, 30), "Dein Partner wohnt weit weg. L");
}
