#pragma once
// Stands for a screen whose own builder is not registered yet: it shows its identifier.
// The helpers below register such stand-ins, alone or as the root of a navigation stack.
#include <memory>
#include <string>

#include "platform/ui/ViewController.hpp"

namespace norvanta {

class PlaceholderViewController : public platform::ui::ViewController {
public:
    explicit PlaceholderViewController(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string className() const override { return identifier_; }
    const std::string& identifier() const { return identifier_; }
    void loadView() override;

private:
    std::string identifier_;
};

std::shared_ptr<platform::ui::ViewController> placeholderScreen(const std::string& identifier);
// A navigation stack whose root is the placeholder of the screen it hosts.
std::shared_ptr<platform::ui::ViewController> placeholderStack(const std::string& identifier);
// The same for a tab screen, whose placeholder keeps the tab container as its delegate.
std::shared_ptr<platform::ui::ViewController> placeholderTabStack(const std::string& identifier);

}  // namespace norvanta
