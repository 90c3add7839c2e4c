/*
 * Draws a round radio button from two shape layers, a stroked outer ring and an inner disc filled
 * while selected. fromInterface attaches the layers through customInitialization; their paths come
 * later, from setCircleLayouts, which runs on layout and when the line width or gap changes.
 * Selection changes touch the fill and leave the geometry alone.
 */
#include "app/common/RadioButton.hpp"

#include <algorithm>

namespace norvanta {

using platform::ui::BezierPath;
using platform::ui::Color;
using platform::ui::Rect;

RadioButton::RadioButton(Rect frame) : Button(frame) {}

// The constructor by itself attaches no layers, so a button that should show its circles is made
// here.
std::shared_ptr<RadioButton> RadioButton::fromInterface(Rect frame) {
    auto button = std::make_shared<RadioButton>(frame);
    button->customInitialization();
    return button;
}

void RadioButton::customInitialization() {
    outer_->frame = bounds();
    outer_->lineWidth = lineWidth_;
    outer_->fillColor = Color::clear();
    outer_->strokeColor = outerColor_;
    layer().addSublayer(outer_);
    inner_->frame = bounds();
    inner_->lineWidth = lineWidth_;
    inner_->fillColor = Color::clear();
    inner_->strokeColor = Color::clear();
    // Added after the outer layer, so the disc is drawn above the ring.
    layer().addSublayer(inner_);
    setFillState();
}

double RadioButton::setCircleRadius() const {
    // A stroke is centred on its path, so half the line width falls outside it; taking off one
    // full width keeps the ring within the bounds. A 30 x 20 button with line width 2 gets radius
    // 9.
    return (std::min(bounds().width(), bounds().height()) - lineWidth_) / 2;
}

Rect RadioButton::setCircleFrame() const {
    double r = setCircleRadius();
    double w = bounds().width(), h = bounds().height();
    // Centres the circle along the longer side: 30 x 20 with line width 2 gives {6, 1, 18, 18}. A
    // square takes the second form, which centres it as well.
    if (w > h) return {w / 2 - r, lineWidth_ / 2, 2 * r, 2 * r};
    return {lineWidth_ / 2, h / 2 - r, 2 * r, 2 * r};
}

BezierPath RadioButton::circlePath() const { return BezierPath::roundedRect(setCircleFrame(), setCircleRadius()); }

BezierPath RadioButton::fillCirclePath() const {
    // The gap counts from the ring's inner edge, half a line width inside the path. With gap 3 and
    // line width 2 the inset is 4, so an 18-wide circle frame leaves a disc 10 wide.
    double inset = gap_ + lineWidth_ / 2;
    return BezierPath::roundedRect(setCircleFrame().insetBy(inset, inset), setCircleRadius());
}

void RadioButton::setCircleLayouts() {
    outer_->frame = bounds();
    outer_->lineWidth = lineWidth_;
    outer_->path = circlePath();
    inner_->frame = bounds();
    inner_->lineWidth = lineWidth_;
    inner_->path = fillCirclePath();
}

void RadioButton::setFillState() { inner_->fillColor = isSelected() ? outerColor_ : Color::clear(); }

void RadioButton::setSelected(bool selected) {
    Button::setSelected(selected);
    // Must follow the base call, because the fill is chosen from isSelected().
    setFillState();
}

void RadioButton::setOuterCircleColor(Color color) {
    outerColor_ = color;
    outer_->strokeColor = color;
}

void RadioButton::setInnerCircleCircleColor(Color color) {
    innerColor_ = color;
    setFillState();
}

void RadioButton::setOuterCircleLineWidth(double width) {
    lineWidth_ = width;
    setCircleLayouts();
}

void RadioButton::setInnerCircleGap(double gap) {
    gap_ = gap;
    setCircleLayouts();
}

void RadioButton::layoutSubviews() {
    Button::layoutSubviews();
    // Sublayers do not resize with their view, so frames and paths are worked out again from the
    // bounds on each layout pass.
    setCircleLayouts();
}

void RadioButton::describe(platform::ui::ElementInfo& info) const {
    Button::describe(info);
    info.kind = "radio";
    // Drops a "selected" entry left by the base description, so that the one reported is the one
    // set below from isSelected().
    info.state.erase(std::remove_if(info.state.begin(), info.state.end(),
                                    [](const auto& s) { return s.first == "selected"; }),
                     info.state.end());
    info.set("selected", isSelected());
}

}  // namespace norvanta
