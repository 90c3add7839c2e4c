#include "app/discovery/DiscoveryScreens.hpp"

#include "app/common/NavigationHelper.hpp"
#include "app/shell/PlaceholderViewController.hpp"
#include "platform/ui/Storyboard.hpp"

namespace norvanta {

void registerDiscoveryScreens() {
    auto& registry = platform::ui::StoryboardRegistry::shared();
    const auto tabBar = rawValue(StoryboardName::tabBar);
    registry.registerScreen(tabBar, rawValue(VCIdentifier::zoriZod), [] { return placeholderScreen("ZoriZodViewController"); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::navZoriZod), [] { return placeholderTabStack("ZoriZodViewController"); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::dogDetail), [] { return placeholderScreen("DogPartnerDetailViewController"); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::navFavVC), [] { return placeholderTabStack("FavouriteViewController"); });
}

}  // namespace norvanta
