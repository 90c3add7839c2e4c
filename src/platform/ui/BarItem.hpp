#pragma once
// Bar items: the navigation item of a screen (title, bar buttons, back button) and the item a
// screen shows in a tab bar.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Image.hpp"

namespace platform::ui {

class BarButtonItem {
public:
    using Action = std::function<void(BarButtonItem&)>;
    BarButtonItem() = default;
    BarButtonItem(std::string title, Action action) : title(std::move(title)), action_(std::move(action)) {}

    std::string accessibilityIdentifier;
    std::optional<std::string> title;
    std::shared_ptr<Image> image;
    bool isEnabled = true;
    int tag = 0;

    void setAction(Action action) { action_ = std::move(action); }
    // What a tap does: runs the action when enabled.
    void sendAction();

private:
    Action action_;
};

struct NavigationItem {
    std::optional<std::string> title;
    std::vector<std::shared_ptr<BarButtonItem>> leftBarButtonItems;
    std::vector<std::shared_ptr<BarButtonItem>> rightBarButtonItems;
    bool hidesBackButton = false;
};

struct TabBarItem {
    std::optional<std::string> title;
    std::shared_ptr<Image> image;
    std::shared_ptr<Image> selectedImage;
    std::optional<std::string> badgeValue;
    int tag = 0;
};

}  // namespace platform::ui
