#pragma once
// A looping activity animation. Type 0 is the platform's spinner (20 points); other type
// numbers name drawn animations (40 points by default), as the progress overlay uses.
#include "platform/ui/View.hpp"

namespace platform::ui {

class ActivityIndicatorView : public View {
public:
    static constexpr double kDefaultDrawnSize = 40;
    ActivityIndicatorView();
    ActivityIndicatorView(Rect frame, int type, Color color);

    int type = 0;
    Color color = Color::gray();
    bool hidesWhenStopped = true;

    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();

    bool isHidden() const override { return View::isHidden() || (hidesWhenStopped && !animating_); }
    Size intrinsicContentSize() const override;
    void describe(ElementInfo& info) const override;

private:
    bool animating_ = false;
};

}  // namespace platform::ui
