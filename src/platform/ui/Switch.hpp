#pragma once
// An on/off switch. setOn() in code sends nothing; a user's toggle sends valueChanged.
#include <optional>

#include "platform/ui/Control.hpp"

namespace platform::ui {

class Switch : public Control {
public:
    Switch();
    explicit Switch(Rect frame);

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor;
    std::optional<Color> thumbTintColor;

    void describe(ElementInfo& info) const override;

private:
    bool on_ = false;
};

}  // namespace platform::ui
