#pragma once
// A view whose content is larger than itself: the content offset is the bounds' origin.
// Programmatic offsets are not clamped (as on the platform); scrollRectToVisible moves just
// enough to show the rectangle. The delegate is held weakly.
#include <memory>

#include "platform/ui/View.hpp"

namespace platform::ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
};

class ScrollView : public View {
public:
    using View::View;

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    EdgeInsets contentInset;
    bool isScrollEnabled = true;
    bool bounces = true;
    bool showsVerticalScrollIndicator = true;
    bool showsHorizontalScrollIndicator = true;

    void setScrollDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { scrollDelegate_ = delegate; }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }

    // The largest offset that still shows content (0 when the content fits).
    Point maximumContentOffset() const;
    void scrollRectToVisible(Rect rect, bool animated = false);

    void describe(ElementInfo& info) const override;

private:
    Size contentSize_;
    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
};

}  // namespace platform::ui
