/*
 * Ties each storyboard name and screen identifier to a function that builds the screen.
 * registerScreens() fills the shared registry with these factories; a screen object comes into
 * being only when its factory runs. The signed-out screens have real controllers, while the
 * signed-in ones, apart from the tab container, are placeholders that show their identifier. A
 * placeholder is registered either bare or as the root of a navigation stack, and the stacks of
 * tab screens use a root type of their own.
 */
#include "app/common/ScreenRegistry.hpp"

#include "app/common/NavigationHelper.hpp"
#include "app/shell/AdmobBannerVC.hpp"
#include "app/shell/TabScreenPlaceholder.hpp"
#include "app/shell/TabsController.hpp"
#include "app/signin/ForgotPasswordViewController.hpp"
#include "app/signin/LoginViewController.hpp"
#include "app/signin/MainViewController.hpp"
#include "app/signin/ProfileRegisterViewController.hpp"
#include "app/signin/RegisterViewController.hpp"
#include "app/signin/YourStoryView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/Storyboard.hpp"

namespace norvanta {

using platform::ui::NavigationController;
using platform::ui::StoryboardRegistry;
using platform::ui::ViewController;

// Builds the whole view tree in code: a white root of the main screen's size with one label
// showing the identifier. The label's frame is fixed, from x 20 to 355, whatever the screen's
// width. setView() comes last, when the tree is complete.
void PlaceholderViewController::loadView() {
    auto root = std::make_shared<platform::ui::View>(platform::ui::Screen::main().bounds());
    root->backgroundColor = platform::ui::Color::white();
    auto label = std::make_shared<platform::ui::Label>(platform::ui::Rect{20, 100, 335, 30});
    label->accessibilityIdentifier = "lblPlaceholder";
    label->setText(identifier_);
    root->addSubview(label);
    setView(root);
}

namespace {

std::shared_ptr<ViewController> placeholder(const std::string& identifier) {
    return std::make_shared<PlaceholderViewController>(identifier);
}

// A navigation stack whose root is the placeholder of the screen it hosts.
std::shared_ptr<ViewController> stackOf(const std::string& identifier) {
    return NavigationController::withRoot(placeholder(identifier));
}

// The same for a tab screen, whose placeholder keeps the tab container as its delegate.
std::shared_ptr<ViewController> tabStackOf(const std::string& identifier) {
    return NavigationController::withRoot(std::make_shared<TabScreenPlaceholder>(identifier));
}

// Turns the two enum values into the raw names that the registry uses as keys. A screen is found
// again only under the same pair, so the storyboard matters as much as the identifier.
void screen(StoryboardName storyboard, VCIdentifier identifier, StoryboardRegistry::Factory factory) {
    StoryboardRegistry::shared().registerScreen(rawValue(storyboard), rawValue(identifier), std::move(factory));
}

}  // namespace

// The factories capture nothing, so they stay valid after this function's locals are gone. Each
// run makes a new controller, and two requests for one identifier share no state. When a
// placeholder is replaced by a real screen, only the body of its lambda has to change, while the
// identifier stays.
void registerScreens() {
    auto& registry = StoryboardRegistry::shared();
    const auto main = StoryboardName::main;
    const auto tabBar = StoryboardName::tabBar;

    // "Main": the signed-out part. Its initial screen is the start screen's navigation stack.
    // The signed-out screens carry their own back buttons: the stack shows no bar.
    registry.registerInitial(rawValue(main), [] {
        // The bar is hidden on the stack itself, not on its root screen, before the stack is
        // handed out.
        auto stack = NavigationController::withRoot(std::make_shared<MainViewController>());
        stack->setNavigationBarHidden(true);
        return stack;
    });
    screen(main, VCIdentifier::register_, [] { return std::make_shared<RegisterViewController>(); });
    screen(main, VCIdentifier::login, [] { return std::make_shared<LoginViewController>(); });
    screen(main, VCIdentifier::forgotPS, [] { return std::make_shared<ForgotPasswordViewController>(); });
    screen(main, VCIdentifier::registerProfile, [] { return std::make_shared<ProfileRegisterViewController>(); });
    // This view comes from a nib and not from a storyboard, so it has its own registration
    // function and no identifier here.
    registerYourStoryViewNib();
    screen(main, VCIdentifier::Bannerview, [] { return std::make_shared<AdmobBannerVC>(); });

    // "TabBar": the signed-in part. Its initial screen is the tab container.
    registry.registerInitial(rawValue(tabBar), [] { return std::make_shared<TabsController>(); });
    // The tab container can be reached both as the storyboard's initial screen and by this
    // identifier; either way a new container is built.
    screen(tabBar, VCIdentifier::tabs, [] { return std::make_shared<TabsController>(); });
    screen(tabBar, VCIdentifier::zoriZod, [] { return placeholder("ZoriZodViewController"); });
    // The same placeholder name appears bare under zoriZod and inside a stack here. A caller that
    // pushes onto an existing stack needs the bare one, since this one brings its own navigation
    // controller.
    screen(tabBar, VCIdentifier::navZoriZod, [] { return tabStackOf("ZoriZodViewController"); });
    screen(tabBar, VCIdentifier::dogDetail, [] { return placeholder("DogPartnerDetailViewController"); });
    screen(tabBar, VCIdentifier::navFavVC, [] { return tabStackOf("FavouriteViewController"); });
    screen(tabBar, VCIdentifier::navProfile, [] { return tabStackOf("UserProfileViewController"); });
    screen(tabBar, VCIdentifier::profile, [] { return placeholder("UserProfileViewController"); });
    screen(tabBar, VCIdentifier::navChat, [] { return tabStackOf("ChatListVC"); });
    // Unlike its neighbours, this stack has a plain placeholder as its root, so the chat screen
    // gets no tab container delegate.
    screen(tabBar, VCIdentifier::NavAppChat, [] { return stackOf("ChatViewController"); });
    screen(tabBar, VCIdentifier::navInfo, [] { return tabStackOf("ImfoViewController"); });
    screen(tabBar, VCIdentifier::navSetting, [] { return tabStackOf("SetingViewController"); });
    screen(tabBar, VCIdentifier::dataProtection, [] { return placeholder("DataProtectionController"); });
    screen(tabBar, VCIdentifier::notification, [] { return placeholder("NotificationController"); });
    screen(tabBar, VCIdentifier::deleteVC, [] { return placeholder("DeleteAccViewController"); });
    screen(tabBar, VCIdentifier::chatVC, [] { return placeholder("ChatViewController"); });
    // "ChangePassword" is in neither storyboard: nothing creates it.
}

}  // namespace norvanta
