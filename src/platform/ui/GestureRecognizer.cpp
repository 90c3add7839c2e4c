/*
 * Runs the actions for one recognised gesture; they see the state ended and the new location, and
 * afterwards the state goes back to possible.
 */
#include "platform/ui/GestureRecognizer.hpp"

#include "platform/ui/MainThread.hpp"

namespace platform::ui {

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::addTarget(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::recognize(Point location) {
    NV_UI_ASSERT_MAIN();
    // A disabled recogniser returns before the location is stored, so the previous one stays.
    if (!isEnabled) return;
    location_ = location;
    state_ = State::ended;
    auto actions = actions_;  // an action may remove this recogniser
    for (auto& action : actions) action(*this);
    state_ = State::possible;
}

}  // namespace platform::ui
