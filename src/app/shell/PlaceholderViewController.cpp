#include "app/shell/PlaceholderViewController.hpp"

#include "app/shell/TabScreenPlaceholder.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Screen.hpp"

namespace norvanta {

using platform::ui::NavigationController;
using platform::ui::ViewController;

void PlaceholderViewController::loadView() {
    auto root = std::make_shared<platform::ui::View>(platform::ui::Screen::main().bounds());
    root->backgroundColor = platform::ui::Color::white();
    auto label = std::make_shared<platform::ui::Label>(platform::ui::Rect{20, 100, 335, 30});
    label->accessibilityIdentifier = "lblPlaceholder";
    label->setText(identifier_);
    root->addSubview(label);
    setView(root);
}

std::shared_ptr<ViewController> placeholderScreen(const std::string& identifier) {
    return std::make_shared<PlaceholderViewController>(identifier);
}

std::shared_ptr<ViewController> placeholderStack(const std::string& identifier) {
    return NavigationController::withRoot(placeholderScreen(identifier));
}

// The root is a TabScreenPlaceholder because TabsController::showTab finds delegate holders by
// casting the stack's first controller; a plain placeholder would be passed over and get no
// delegate.
std::shared_ptr<ViewController> placeholderTabStack(const std::string& identifier) {
    return NavigationController::withRoot(std::make_shared<TabScreenPlaceholder>(identifier));
}

}  // namespace norvanta
