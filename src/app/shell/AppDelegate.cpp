#include "app/shell/AppDelegate.hpp"

#include "app/common/NavigationHelper.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/Window.hpp"

namespace norvanta {

std::shared_ptr<platform::ui::Storyboard> AppDelegate::mainStoryBoard() const {
    return platform::ui::Storyboard::named(rawValue(StoryboardName::main));
}

std::shared_ptr<platform::ui::Storyboard> AppDelegate::tabBarStoryBoard() const {
    return platform::ui::Storyboard::named(rawValue(StoryboardName::tabBar));
}

std::shared_ptr<AppDelegate> appDelegatePointer() {
    static const std::shared_ptr<AppDelegate> instance = std::make_shared<AppDelegate>();  // thread-safe once
    return instance;
}

AppDelegate& appDelegate() { return *appDelegatePointer(); }

}  // namespace norvanta
