/*
 * Scrolls by moving the bounds' origin: scrollRectToVisible works out a clamped offset and hands
 * it to setContentOffset, which stores it and then tells the delegate.
 */
#include "platform/ui/ScrollView.hpp"

#include <algorithm>

#include "platform/ui/MainThread.hpp"

namespace platform::ui {

void ScrollView::setContentOffset(Point offset, bool) {
    NV_UI_ASSERT_MAIN();
    if (offset == contentOffset()) return;
    setBoundsOrigin(offset);
    if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
}

Point ScrollView::maximumContentOffset() const {
    return {std::max(0.0, contentSize_.width + contentInset.right - bounds().width()),
            std::max(0.0, contentSize_.height + contentInset.bottom - bounds().height())};
}

void ScrollView::scrollRectToVisible(Rect rect, bool animated) {
    Point offset = contentOffset();
    Rect visible = bounds();
    if (rect.maxY() > visible.maxY()) offset.y = rect.maxY() - visible.height();
    // Tested last, so the top edge wins for a tall rectangle: in a 100-point view at 0, one from
    // 50 to 250 gives 150, then 50.
    if (rect.minY() < offset.y) offset.y = rect.minY();
    if (rect.maxX() > visible.maxX()) offset.x = rect.maxX() - visible.width();
    if (rect.minX() < offset.x) offset.x = rect.minX();
    Point limit = maximumContentOffset();
    // The inner max keeps the upper bound from falling below the lower one, as std::clamp
    // requires.
    offset.x = std::clamp(offset.x, -contentInset.left, std::max(-contentInset.left, limit.x));
    offset.y = std::clamp(offset.y, -contentInset.top, std::max(-contentInset.top, limit.y));
    setContentOffset(offset, animated);
}

void ScrollView::describe(ElementInfo& info) const { info.kind = "scroll"; }

}  // namespace platform::ui
