/*
 * Adds the notification settings screen to the shared storyboard registry, under the tab bar
 * storyboard, and registers the colour chooser's nib.
 */
#include "app/notifications/NotificationScreens.hpp"

#include "app/common/NavigationHelper.hpp"
#include "app/notifications/ColorView.hpp"
#include "app/notifications/NotificationController.hpp"
#include "platform/ui/Storyboard.hpp"

namespace norvanta {

void registerNotificationScreens() {
    auto& registry = platform::ui::StoryboardRegistry::shared();
    const auto tabBar = rawValue(StoryboardName::tabBar);
    // The factory makes a new controller on each call.
    registry.registerScreen(tabBar, rawValue(VCIdentifier::notification),
                            [] { return std::make_shared<NotificationController>(); });
    registerColorViewNib();
}

}  // namespace norvanta
