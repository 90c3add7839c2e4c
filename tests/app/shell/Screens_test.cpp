/*
 * Tests how screens are looked up, put on a window and covered by overlays and alerts. The fixture
 * registers the screens and gives the application delegate a window, because the functions that
 * switch the root find the window there and not through their arguments. The tests then call those
 * functions and read the result back from the window, the stored registration status and the
 * console log. Taps and alert answers go through the simulated user input, so they meet the same
 * obstacles as a real touch.
 */
#include <gtest/gtest.h>

#include "app/common/AppPresentation.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "app/shell/AppDelegate.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/CommandInterpreter.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/UserInput.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"

using namespace norvanta;
using platform::ui::ViewController;

namespace {

// The smallest controller that addTabChild() accepts: it offers a content view that starts 50
// points down and is 560 high, which lets the test tell the content's frame from its bounds.
class Container : public ViewController, public TabChildHost {
public:
    std::shared_ptr<platform::ui::View> content = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 50, 375, 560});
    std::shared_ptr<platform::ui::View> contentView() const override { return content; }
    // The content view has to be in the view tree for children placed in it to become visible.
    void viewDidLoad() override { view()->addSubview(content); }
};

class ScreensTest : public testsupport::Harness {
protected:
    // Registration comes first so that the storyboards can build their screens. Each test has its
    // own fixture object and therefore a new window, which the delegate must be given anew.
    void SetUp() override {
        registerScreens();
        appDelegate().setWindow(window);
    }
    // Walks from the root through each container's current content to the innermost screen; gives
    // "" when the window has no root.
    std::string rootClass() {
        auto root = window->rootViewController();
        while (root && root->contentViewController()) root = root->contentViewController();
        return root ? root->className() : "";
    }
    std::shared_ptr<platform::ui::Window> window = std::make_shared<platform::ui::Window>();
};

TEST_F(ScreensTest, EveryIdentifierRoundTripsAndTheFactoryMakesNewScreens) {
    // The cast relies on the identifiers being numbered from 0 without gaps up to the count.
    for (int i = 0; i < kVCIdentifierCount; ++i) {
        auto id = static_cast<VCIdentifier>(i);
        EXPECT_EQ(vcIdentifierFrom(rawValue(id)), id);
    }
    // The stored text need not match the enumerator's name, so lookups by text have to use the raw
    // value.
    EXPECT_EQ(rawValue(VCIdentifier::Bannerview), "AdmobBannerVC");
    EXPECT_EQ(rawValue(VCIdentifier::register_), "Register");
    EXPECT_EQ(vcIdentifierFrom("Nope"), std::nullopt);
    EXPECT_EQ(storyboardNameFrom("TabBar"), StoryboardName::tabBar);
    // The match is case-sensitive: "TabBar" is found above, "main" is not.
    EXPECT_EQ(storyboardNameFrom("main"), std::nullopt);

    auto a = NavigationHelper::shared().viewController(VCIdentifier::login, StoryboardName::main);
    auto b = NavigationHelper::shared().viewController(VCIdentifier::login, StoryboardName::main);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->storyboardIdentifier, "LoginVC");
    EXPECT_NE(NavigationHelper::shared().viewController(VCIdentifier::Bannerview, StoryboardName::main), nullptr);
    platform::runtime::LogCapture log;
    // A known identifier is not enough; the screen must belong to the storyboard asked. The result
    // is null and the log names both.
    EXPECT_EQ(NavigationHelper::shared().viewController(VCIdentifier::login, StoryboardName::tabBar), nullptr);
    EXPECT_EQ(NavigationHelper::shared().viewController(VCIdentifier::changePassword, StoryboardName::main), nullptr);
    EXPECT_TRUE(log.contains("doesn't contain a view controller with identifier: TabBar / LoginVC"));
}

TEST_F(ScreensTest, SwitchingBetweenTheTwoPartsReplacesTheRootAndRecordsTheStatus) {
    auto& defaults = platform::foundation::UserDefaults::standard();
    ViewController any;
    openTabBarStoryBoard(any);
    EXPECT_EQ(defaults.string(kRegisterStatusKey), "Success");
    EXPECT_EQ(storedRegisterStatus(), RegisterStatus::success);
    EXPECT_EQ(window->rootViewController()->className(), "TabsController");
    EXPECT_TRUE(window->isKeyWindow());
    // A weak pointer, so that the test does not itself keep the old root alive and the expiry
    // below shows that it was released.
    std::weak_ptr<ViewController> tabs = window->rootViewController();

    rootView(any);
    EXPECT_TRUE(tabs.expired());
    EXPECT_EQ(rootClass(), "MainViewController");
    EXPECT_EQ(storedRegisterStatus(), RegisterStatus::success);  // rootView leaves it alone

    // An unknown stored text reads as no status at all, not as one of the known ones.
    defaults.set(kRegisterStatusKey, "Elsewhere");
    EXPECT_EQ(storedRegisterStatus(), std::nullopt);
    // Cleared so that the "Success" read at the end can only come from the call made without a
    // window.
    removeRegisterStatus();
    appDelegate().setWindow(nullptr);
    openTabBarStoryBoard(any);  // no window: only the status
    EXPECT_EQ(storedRegisterStatus(), RegisterStatus::success);
}

TEST_F(ScreensTest, AddTabChildStacksChildrenInTheContentView) {
    auto container = std::make_shared<Container>();
    window->setRootViewController(container);
    window->makeKeyAndVisible();
    std::vector<std::shared_ptr<ViewController>> tabs;
    // Both flag values are tried; with either one the child joins the container, so three children
    // are expected.
    for (bool flag : {false, true, false}) {
        tabs.push_back(std::make_shared<ViewController>());
        addTabChild(*container, tabs.back(), flag);
    }
    EXPECT_EQ(container->children().size(), 3u);
    EXPECT_EQ(container->content->subviews().back(), tabs.back()->view());
    // The child fills the content view in that view's own coordinates: the origin is 0, 0 although
    // the content sits at 0, 50.
    EXPECT_EQ(tabs[1]->view()->frame(), (platform::ui::Rect{0, 0, 375, 560}));
    EXPECT_TRUE(tabs[2]->isVisible());
    platform::runtime::LogCapture log;
    auto plain = std::make_shared<ViewController>();
    // A plain ViewController is no TabChildHost, so the child is refused and the refusal is
    // logged.
    addTabChild(*plain, std::make_shared<ViewController>(), false);
    EXPECT_TRUE(plain->children().empty());
    EXPECT_TRUE(log.contains("not a tab container"));
}

TEST_F(ScreensTest, TheOverlayDimsBlocksTapsAndGoes) {
    rootView(*std::make_shared<ViewController>());
    auto screen = window->rootViewController();
    auto button = std::make_shared<platform::ui::Button>(platform::ui::Rect{20, 300, 100, 40});
    button->accessibilityIdentifier = "btnGo";
    int taps = 0;
    button->addTarget([&](platform::ui::Control&) { ++taps; }, platform::ui::ControlEvent::touchUpInside);
    screen->view()->addSubview(button);

    auto hud = showHUD(*screen);
    // showHUD() dims by 0.5, whereas an overlay built directly keeps its own 0.7, as checked
    // further down.
    EXPECT_EQ(hud->blockView()->backgroundColor, platform::ui::Color::black().withAlphaComponent(0.5));
    EXPECT_EQ(hud->indicator()->color.hexString(), "#80A999");
    EXPECT_EQ(hud->indicator()->type, 8);
    EXPECT_EQ(hud->textLabel(), nullptr);
    // The indicator's size and centre are settled by layout, so it has to run before the frames
    // are read.
    window->layoutIfNeeded();
    EXPECT_EQ(hud->indicator()->frame().size, (platform::ui::Size{64, 68.5714}));
    EXPECT_EQ(hud->indicator()->frame().center(), window->bounds().center());
    EXPECT_FALSE(platform::ui::UserInput::tap(*button).ok);
    hud->dismiss();
    EXPECT_TRUE(platform::ui::UserInput::tap(*button).ok);
    // One and not two: the tap made under the overlay never reached the button.
    EXPECT_EQ(taps, 1);

    YBHud plain(8, std::string("Loading"));
    plain.showInView(screen->view(), false);
    EXPECT_DOUBLE_EQ(plain.dimAmount, 0.7);
    EXPECT_EQ(plain.textLabel()->text(), "Loading");
    EXPECT_EQ(plain.textLabel()->font, platform::ui::Font::boldSystemFont(18));
    plain.dismissAnimated(true);
    // An animated dismissal keeps the view in place until the animation ends; the clock has to
    // move on before it is removed.
    EXPECT_NE(plain.blockView()->superview(), nullptr);  // shrinking and fading
    advance(0.25);
    EXPECT_EQ(plain.blockView()->superview(), nullptr);

    YBHud passThrough(8, std::nullopt);
    passThrough.customLook();  // touches pass through unless showHUD switches that off
    passThrough.showInView(screen->view(), false);
    EXPECT_TRUE(platform::ui::UserInput::tap(*button).ok);
}

TEST_F(ScreensTest, AlertOkOfShowAlertViewReturnsToTheStartScreens) {
    ViewController any;
    openTabBarStoryBoard(any);
    auto tabs = window->rootViewController();
    showAlertView(tabs, "Error", "User does not exist!");
    // The window is fetched through a function, so the commands work on whatever it shows when
    // they run.
    platform::ui::CommandInterpreter commands([this] { return window; });
    EXPECT_FALSE(commands.execute("alert OK").ok);  // "Ok", not "OK"
    EXPECT_TRUE(commands.execute("alert Ok").ok);
    EXPECT_EQ(rootClass(), "MainViewController");

    auto start = window->rootViewController();
    showAlert(*start, "Login", "Email is not valid");
    EXPECT_TRUE(commands.execute("alert OK").ok);
    // The plain alert only closes: the root is the same object as before, and the start screen is
    // in front again.
    EXPECT_EQ(window->rootViewController(), start);
    EXPECT_EQ(window->topViewController(), start);
}

}  // namespace
