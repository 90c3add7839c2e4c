/*
 * Lays out the autocomplete screen and turns what the user does into delegate calls. Control
 * events and the calls that play the user's side end in the same user... methods, so both reach
 * the delegate alike. The delegate is looked up afresh for each report, and a report is dropped
 * when it is gone. Nothing here dismisses the screen.
 */
#include "platform/services/places/AutocompleteViewController.hpp"

#include "platform/ui/Button.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/Window.hpp"

namespace platform::services {

void AutocompleteViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
    root->backgroundColor = ui::Color::white();
    // The frames derive from this width: at 320 the field spans 16 to 224 and the button 232 to
    // 304, leaving a gap of 8 and a right margin of 16.
    const double width = root->frame().size.width;
    // Requires the controller to be owned by a shared_ptr already; shared_from_this() throws
    // otherwise.
    auto self = std::static_pointer_cast<AutocompleteViewController>(shared_from_this());

    tfSearch_ = std::make_shared<ui::TextField>(ui::Rect{16, 28, width - 112, 36});
    tfSearch_->accessibilityIdentifier = "tfSearch";
    tfSearch_->placeholder = "Search";
    tfSearch_->addTarget(self, &AutocompleteViewController::searchChanged, ui::ControlEvent::editingChanged);
    root->addSubview(tfSearch_);

    auto cancel = std::make_shared<ui::Button>(ui::Rect{width - 88, 28, 72, 36});
    cancel->accessibilityIdentifier = "btnCancel";
    cancel->setTitle("Cancel", ui::ControlStates::normal);
    cancel->addTarget(self, &AutocompleteViewController::cancelTapped, ui::ControlEvent::touchUpInside);
    root->addSubview(cancel);
    setView(root);
}

void AutocompleteViewController::searchChanged(ui::Control&) { userTyped(tfSearch_ ? tfSearch_->text() : ""); }

void AutocompleteViewController::cancelTapped(ui::Control&) { userCancelled(); }

void AutocompleteViewController::userTyped(const std::string&) {
    // Looked up again for the second call, because the first may replace or release the delegate.
    if (auto d = delegate()) d->didRequestAutocompletePredictions(*this);
    if (auto d = delegate()) d->didUpdateAutocompletePredictions(*this);
}

void AutocompleteViewController::userPicked(const Place& place) {
    auto d = delegate();
    if (!d) return;
    // The prediction text is the name, else the address, else empty. A false answer ends here, and
    // the place is not reported.
    if (!d->didSelectPrediction(*this, place.name.value_or(place.formattedAddress.value_or("")))) return;
    if (auto again = delegate()) again->didAutocompleteWith(*this, place);
}

void AutocompleteViewController::userCancelled() {
    if (auto d = delegate()) d->wasCancelled(*this);
}

void AutocompleteViewController::lookupFailed(const std::string& localizedDescription) {
    if (auto d = delegate()) d->didFailAutocompleteWithError(*this, localizedDescription);
}

std::shared_ptr<AutocompleteViewController> AutocompleteViewController::shownInKeyWindow() {
    auto window = ui::Window::keyWindow();
    if (!window) return nullptr;
    std::shared_ptr<AutocompleteViewController> found;
    // Follows the chain of presented controllers from the root and overwrites earlier matches, so
    // the last one found is the topmost.
    for (auto c = window->rootViewController(); c; c = c->presentedViewController())
        if (auto a = std::dynamic_pointer_cast<AutocompleteViewController>(c)) found = a;
    return found;
}

}  // namespace platform::services
