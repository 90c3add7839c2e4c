#include "app/profile/ProfileScreens.hpp"

#include "app/common/NavigationHelper.hpp"
#include "app/shell/PlaceholderViewController.hpp"
#include "platform/ui/Storyboard.hpp"

namespace norvanta {

void registerProfileScreens() {
    auto& registry = platform::ui::StoryboardRegistry::shared();
    const auto tabBar = rawValue(StoryboardName::tabBar);
    registry.registerScreen(tabBar, rawValue(VCIdentifier::navProfile), [] { return placeholderTabStack("UserProfileViewController"); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::profile), [] { return placeholderScreen("UserProfileViewController"); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::navInfo), [] { return placeholderTabStack("ImfoViewController"); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::navSetting), [] { return placeholderTabStack("SetingViewController"); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::dataProtection), [] { return placeholderScreen("DataProtectionController"); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::deleteVC), [] { return placeholderScreen("DeleteAccViewController"); });
}

}  // namespace norvanta
