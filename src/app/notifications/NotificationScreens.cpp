#include "app/notifications/NotificationScreens.hpp"

#include "app/common/NavigationHelper.hpp"
#include "app/shell/PlaceholderViewController.hpp"
#include "platform/ui/Storyboard.hpp"

namespace norvanta {

void registerNotificationScreens() {
    auto& registry = platform::ui::StoryboardRegistry::shared();
    const auto tabBar = rawValue(StoryboardName::tabBar);
    registry.registerScreen(tabBar, rawValue(VCIdentifier::notification), [] { return placeholderScreen("NotificationController"); });
}

}  // namespace norvanta
