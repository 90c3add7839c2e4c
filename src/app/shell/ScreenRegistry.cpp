#include "app/shell/ScreenRegistry.hpp"

#include "app/chat/ChatScreens.hpp"
#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/widgets/YourStoryView.hpp"
#include "app/discovery/DiscoveryScreens.hpp"
#include "app/notifications/NotificationScreens.hpp"
#include "app/profile/ProfileScreens.hpp"
#include "app/shell/TabsController.hpp"
#include "app/signin/ForgotPasswordViewController.hpp"
#include "app/signin/LoginViewController.hpp"
#include "app/signin/MainViewController.hpp"
#include "app/signin/ProfileRegisterViewController.hpp"
#include "app/signin/RegisterViewController.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Storyboard.hpp"

namespace norvanta {

using platform::ui::NavigationController;
using platform::ui::StoryboardRegistry;

namespace {

void screen(StoryboardName storyboard, VCIdentifier identifier, StoryboardRegistry::Factory factory) {
    StoryboardRegistry::shared().registerScreen(rawValue(storyboard), rawValue(identifier), std::move(factory));
}

}  // namespace

void registerScreens() {
    auto& registry = StoryboardRegistry::shared();
    const auto main = StoryboardName::main;
    const auto tabBar = StoryboardName::tabBar;

    // "Main": the signed-out part. Its initial screen is the start screen's navigation stack.
    // The signed-out screens carry their own back buttons: the stack shows no bar.
    registry.registerInitial(rawValue(main), [] {
        auto stack = NavigationController::withRoot(std::make_shared<MainViewController>());
        stack->setNavigationBarHidden(true);
        return stack;
    });
    screen(main, VCIdentifier::register_, [] { return std::make_shared<RegisterViewController>(); });
    screen(main, VCIdentifier::login, [] { return std::make_shared<LoginViewController>(); });
    screen(main, VCIdentifier::forgotPS, [] { return std::make_shared<ForgotPasswordViewController>(); });
    screen(main, VCIdentifier::registerProfile, [] { return std::make_shared<ProfileRegisterViewController>(); });
    registerYourStoryViewNib();
    screen(main, VCIdentifier::Bannerview, [] { return std::make_shared<AdmobBannerVC>(); });

    // "TabBar": the signed-in part. Its initial screen is the tab container; each subsystem
    // registers the screens it hosts.
    registry.registerInitial(rawValue(tabBar), [] { return std::make_shared<TabsController>(); });
    screen(tabBar, VCIdentifier::tabs, [] { return std::make_shared<TabsController>(); });
    registerDiscoveryScreens();
    registerChatScreens();
    registerProfileScreens();
    registerNotificationScreens();
    // "ChangePassword" is in neither storyboard: nothing creates it.
}

}  // namespace norvanta
