/*
 * Collects an alert's actions and text fields and carries out the action that is tapped.
 * performAction() checks the action, dismisses the alert and only then runs the handler.
 * loadView() adds the fields stored by that time to a dimmed root view.
 */
#include "platform/ui/AlertController.hpp"

#include <algorithm>

#include "platform/ui/MainThread.hpp"
#include "platform/ui/Screen.hpp"

namespace platform::ui {

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> msg, Style style)
    : alertTitle(std::move(title)), message(std::move(msg)), style_(style) {
    modalPresentationStyle = ModalPresentationStyle::custom;
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    // Dropping null here lets action() read each title unchecked.
    if (action) actions_.push_back(std::move(action));
}

// With duplicate titles, the action added first is returned.
std::shared_ptr<AlertAction> AlertController::action(const std::string& title) const {
    for (const auto& a : actions_)
        if (a->title() == title) return a;
    return nullptr;
}

void AlertController::addTextField(const std::function<void(TextField&)>& configure) {
    auto field = std::make_shared<TextField>(Rect{0, 0, 240, 24});
    if (configure) configure(*field);
    textFields_.push_back(std::move(field));
}

bool AlertController::performAction(const std::shared_ptr<AlertAction>& action) {
    NV_UI_ASSERT_MAIN();
    // Matched by pointer, so a different action with the same title is refused.
    if (!action || !action->isEnabled || std::find(actions_.begin(), actions_.end(), action) == actions_.end())
        return false;
    auto self = shared_from_this();    // the presenter lets go of the alert when it is dismissed
    auto handler = action->handler_;   // the handler may outlive its alert's actions
    // The parameter is a reference and may name a pointer that goes away during dismissal; this
    // copy keeps the action alive for its handler.
    auto tapped = action;
    dismiss(true);
    if (handler) handler(*tapped);
    return true;
}

void AlertController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->backgroundColor = Color::black().withAlphaComponent(0.4);
    for (auto& field : textFields_) root->addSubview(field);
    setView(root);
}

}  // namespace platform::ui
