/*
 * Fixes the control at 51 by 31 points: a frame given to the constructor supplies just its origin.
 */
#include "platform/ui/Switch.hpp"

namespace platform::ui {

Switch::Switch() : Control(Rect{0, 0, 51, 31}) {}

Switch::Switch(Rect frame) : Control(Rect{frame.origin, {51, 31}}) {}

void Switch::setOn(bool on, bool) { on_ = on; }

void Switch::describe(ElementInfo& info) const {
    Control::describe(info);
    info.kind = "switch";
    info.set("on", on_);
}

}  // namespace platform::ui
