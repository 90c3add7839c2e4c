#pragma once
// The one bounce the popups open with: scale 0.001, then 1.1 in 0.2 s, 0.9 in 0.15 s and the
// identity in 0.15 s, each stage starting when the one before ends. Main thread only.
#include <memory>

namespace platform::ui {
class View;
}

namespace norvanta {

void popupBounceIn(const std::shared_ptr<platform::ui::View>& popup);

}  // namespace norvanta
