#pragma once
// The application's storyboards and nibs: every screen's builder registered under its
// storyboard and identifier. Called once at start-up (and by tests) before any screen is made.
#include <memory>
#include <string>

#include "platform/ui/ViewController.hpp"

namespace norvanta {

void registerScreens();

// Stands for a screen whose own builder is not registered yet: it shows its identifier.
class PlaceholderViewController : public platform::ui::ViewController {
public:
    explicit PlaceholderViewController(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string className() const override { return identifier_; }
    const std::string& identifier() const { return identifier_; }
    void loadView() override;

private:
    std::string identifier_;
};

}  // namespace norvanta
