/*
 * Connects storyboard identifiers with functions that create the profile screens, so other code
 * can open them by name. Identifiers for whole tabs give a screen wrapped in its own navigation
 * stack, while the others give the bare screen for pushing onto an existing stack.
 */
#include "app/profile/ProfileScreens.hpp"

#include "app/common/NavigationHelper.hpp"
#include "app/profile/DataProtectionController.hpp"
#include "app/profile/DeleteAccViewController.hpp"
#include "app/profile/ImfoViewController.hpp"
#include "app/profile/SetingViewController.hpp"
#include "app/profile/UserProfileViewController.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Storyboard.hpp"

namespace norvanta {

using platform::ui::NavigationController;
using platform::ui::ViewController;

namespace {
// A tab's stack: the screens carry their own headers and back buttons, so it shows no bar.
std::shared_ptr<ViewController> profileTabStack(std::shared_ptr<ViewController> root) {
    auto stack = NavigationController::withRoot(std::move(root));
    // Hiding the bar leaves pushing and popping intact; the screens' own back buttons rely on the
    // stack.
    stack->setNavigationBarHidden(true);
    return stack;
}
}  // namespace

// Has to run before any of these identifiers is looked up.
void registerProfileScreens() {
    auto& registry = platform::ui::StoryboardRegistry::shared();
    const auto tabBar = rawValue(StoryboardName::tabBar);
    // The profile screen is registered twice: here as the root of a tab, below without a stack,
    // since a navigation controller cannot be pushed onto another one.
    registry.registerScreen(tabBar, rawValue(VCIdentifier::navProfile), [] { return profileTabStack(std::make_shared<UserProfileViewController>()); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::profile), [] { return std::make_shared<UserProfileViewController>(); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::navInfo), [] { return profileTabStack(std::make_shared<ImfoViewController>()); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::navSetting), [] { return profileTabStack(std::make_shared<SetingViewController>()); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::dataProtection), [] { return std::make_shared<DataProtectionController>(); });
    registry.registerScreen(tabBar, rawValue(VCIdentifier::deleteVC), [] { return std::make_shared<DeleteAccViewController>(); });
    // The deletion screen loads its reasons popup by this nib's name, so the two registrations
    // belong together.
    registerDeleteReasonsViewNib();
}

}  // namespace norvanta
