#pragma once
// Alerts and action sheets: a title, a message and actions (buttons). A user's tap on an
// action dismisses the alert first and then runs the action's handler (so the handler may
// present something new). Presented over the screen, which stays visible beneath.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TextField.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {

class AlertAction {
public:
    enum class Style { defaultStyle, cancel, destructive };
    using Handler = std::function<void(AlertAction&)>;

    AlertAction(std::string title, Style style, Handler handler = {})
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
    static std::shared_ptr<AlertAction> make(std::string title, Style style, Handler handler = {}) {
        return std::make_shared<AlertAction>(std::move(title), style, std::move(handler));
    }

    const std::string& title() const { return title_; }
    Style style() const { return style_; }
    bool isEnabled = true;

private:
    friend class AlertController;
    std::string title_;
    Style style_;
    Handler handler_;
};

class AlertController : public ViewController {
public:
    enum class Style { actionSheet, alert };

    AlertController(std::optional<std::string> title, std::optional<std::string> message, Style style);
    static std::shared_ptr<AlertController> make(std::optional<std::string> title,
                                                 std::optional<std::string> message, Style style = Style::alert) {
        return std::make_shared<AlertController>(std::move(title), std::move(message), style);
    }
    std::string className() const override { return "UIAlertController"; }

    std::optional<std::string> alertTitle;  // the platform calls it title
    std::optional<std::string> message;
    Style preferredStyle() const { return style_; }

    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::shared_ptr<AlertAction> action(const std::string& title) const;
    void addTextField(const std::function<void(TextField&)>& configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

    // What a user's tap on the action does: dismiss, then run the handler. False when the
    // action is not one of this alert's or is disabled.
    bool performAction(const std::shared_ptr<AlertAction>& action);

    void loadView() override;

private:
    Style style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<TextField>> textFields_;
};

}  // namespace platform::ui
