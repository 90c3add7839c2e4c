/*
 * Holds the state of an activity animation: its frame, type and whether it runs. Starting and
 * stopping only flip a flag, which describe() reports and isHidden() consults.
 */
#include "platform/ui/ActivityIndicatorView.hpp"

namespace platform::ui {

ActivityIndicatorView::ActivityIndicatorView() : View(Rect{0, 0, 20, 20}) { isUserInteractionEnabled = false; }

ActivityIndicatorView::ActivityIndicatorView(Rect frame, int animationType, Color tint)
    : View(frame), type(animationType), color(tint) {
    isUserInteractionEnabled = false;
    // A drawn type given an empty frame keeps its origin and takes the default size, so 0 by 0
    // becomes 40 by 40. Type 0 keeps the frame it was given.
    if (frame.isEmpty() && type != 0) setFrame({frame.origin, {kDefaultDrawnSize, kDefaultDrawnSize}});
}

void ActivityIndicatorView::startAnimating() { animating_ = true; }

void ActivityIndicatorView::stopAnimating() { animating_ = false; }

Size ActivityIndicatorView::intrinsicContentSize() const {
    double side = type == 0 ? 20 : kDefaultDrawnSize;
    return {side, side};
}

void ActivityIndicatorView::describe(ElementInfo& info) const {
    info.kind = "activity";
    info.listed = true;
    info.set("animating", animating_);
}

}  // namespace platform::ui
