/*
 * Chains three animations through their completion handlers, whose captured shared pointers keep
 * the popup alive until the last stage.
 */
#include "app/common/PopupAnimation.hpp"

#include "platform/ui/View.hpp"

namespace norvanta {

using platform::ui::Transform;
using platform::ui::View;

void popupBounceIn(const std::shared_ptr<View>& popup) {
    if (!popup) return;
    // Set outside any animation, so the popup is tiny at once and the first stage grows from
    // there.
    popup->transform = Transform::scale(0.001, 0.001);
    // The handlers ignore their flag, so the next stage follows whether or not this one finished.
    View::animate(0.2, [popup] { popup->transform = Transform::scale(1.1, 1.1); }, [popup](bool) {
        View::animate(0.15, [popup] { popup->transform = Transform::scale(0.9, 0.9); }, [popup](bool) {
            View::animate(0.15, [popup] { popup->transform = Transform::identity(); });
        });
    });
}

}  // namespace norvanta
