/*
 * Registers the chat screens' factories under the tab bar storyboard name. Each factory call
 * builds a new screen, so no state carries over between two openings.
 */
#include "app/chat/ChatScreens.hpp"

#include "app/chat/ChatListVC.hpp"
#include "app/chat/ChatViewController.hpp"
#include "app/common/NavigationHelper.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Storyboard.hpp"

namespace norvanta {

void registerChatScreens() {
    using platform::ui::NavigationController;
    auto& registry = platform::ui::StoryboardRegistry::shared();
    const auto tabBar = rawValue(StoryboardName::tabBar);
    registry.registerScreen(tabBar, rawValue(VCIdentifier::navChat),
                            [] { return NavigationController::withRoot(std::make_shared<ChatListVC>()); });
    // The same chat screen is also registered below under chatVC, without the navigation
    // controller that wraps it here.
    registry.registerScreen(tabBar, rawValue(VCIdentifier::NavAppChat),
                            [] { return NavigationController::withRoot(std::make_shared<ChatViewController>()); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::chatVC), [] { return std::make_shared<ChatViewController>(); });
}

}  // namespace norvanta
