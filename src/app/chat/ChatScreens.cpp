#include "app/chat/ChatScreens.hpp"

#include "app/common/NavigationHelper.hpp"
#include "app/shell/PlaceholderViewController.hpp"
#include "platform/ui/Storyboard.hpp"

namespace norvanta {

void registerChatScreens() {
    auto& registry = platform::ui::StoryboardRegistry::shared();
    const auto tabBar = rawValue(StoryboardName::tabBar);
    registry.registerScreen(tabBar, rawValue(VCIdentifier::navChat), [] { return placeholderTabStack("ChatListVC"); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::NavAppChat), [] { return placeholderStack("ChatViewController"); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::chatVC), [] { return placeholderScreen("ChatViewController"); });
}

}  // namespace norvanta
