/*
 * Registers factories for the discovery screens under the tab bar storyboard's name, so other code
 * can get a screen by identifier. Each factory run makes a new controller, either bare or as the
 * root of its own navigation stack. The registration has to run before the first of these screens
 * is asked for.
 */
#include "app/discovery/DiscoveryScreens.hpp"

#include "app/common/NavigationHelper.hpp"
#include "app/discovery/DogPartnerDetailViewController.hpp"
#include "app/discovery/FavouriteViewController.hpp"
#include "app/discovery/ZoriZodViewController.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Storyboard.hpp"

namespace norvanta {

namespace {
// A tab's stack: the screens carry their own back buttons, so it shows no bar.
std::shared_ptr<platform::ui::ViewController> tabStack(std::shared_ptr<platform::ui::ViewController> root) {
    auto stack = platform::ui::NavigationController::withRoot(std::move(root));
    stack->setNavigationBarHidden(true);
    return stack;
}
}  // namespace

void registerDiscoveryScreens() {
    auto& registry = platform::ui::StoryboardRegistry::shared();
    const auto tabBar = rawValue(StoryboardName::tabBar);
    // The same controller is registered twice: bare here, for a caller that supplies its own
    // stack, and wrapped by tabStack under the next identifier.
    registry.registerScreen(tabBar, rawValue(VCIdentifier::zoriZod), [] { return std::make_shared<ZoriZodViewController>(); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::navZoriZod),
                            [] { return tabStack(std::make_shared<ZoriZodViewController>()); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::dogDetail),
                            [] { return std::make_shared<DogPartnerDetailViewController>(); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::navFavVC),
                            [] { return tabStack(std::make_shared<FavouriteViewController>()); });
}

}  // namespace norvanta
