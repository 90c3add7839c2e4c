/*
 * Stores the control's flags, calling stateDidChange() after each write so that an override reads
 * the new value, and runs the actions whose event mask shares a bit with the events sent.
 */
#include "platform/ui/Control.hpp"

#include "platform/ui/MainThread.hpp"

namespace platform::ui {

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    stateDidChange();
}

void Control::setSelected(bool selected) {
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    stateDidChange();
}

// The flags combine as bits: disabled and selected together give 2 | 4 = 6.
ControlState Control::state() const {
    ControlState s = ControlStates::normal;
    if (!enabled_) s |= ControlStates::disabled;
    if (selected_) s |= ControlStates::selected;
    if (highlighted_) s |= ControlStates::highlighted;
    return s;
}

// An empty action is dropped because calling it would throw, and a zero mask because it could
// never match.
void Control::addTarget(Action action, ControlEvents events) {
    if (action && events) actions_.push_back({events, std::move(action)});
}

std::size_t Control::actionCount(ControlEvents events) const {
    std::size_t n = 0;
    for (const auto& e : actions_)
        if (e.events & events) ++n;
    return n;
}

void Control::sendActions(ControlEvents events) {
    NV_UI_ASSERT_MAIN();
    auto self = shared_from_this();  // an action may take this control off screen
    // The loop walks this copy, so an action added meanwhile waits for the next call and one
    // removed meanwhile still runs now.
    auto entries = actions_;         // and may add or remove actions
    for (auto& e : entries)
        if (e.events & events) e.action(*this);
}

void Control::describe(ElementInfo& info) const {
    info.kind = "control";
    info.listed = true;
    if (!enabled_) info.set("enabled", false);
    // Ignoring touches does not change the look, but a user finds out.
    if (!isUserInteractionEnabled) info.set("touches", false);
    if (selected_) info.set("selected", true);
}

}  // namespace platform::ui
