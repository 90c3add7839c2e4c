#pragma once
// A button drawn as a radio button: a ring and, while selected, a dot in the ring's colour.
// It knows no group: a screen selects one and deselects the others. Interface builders make
// it with fromInterface() (which adds the two layers); one made with the frame constructor
// in code adds no layers and draws nothing, as on the platform.
#include <memory>

#include "platform/ui/Button.hpp"
#include "platform/ui/Layer.hpp"

namespace norvanta {

class RadioButton : public platform::ui::Button {
public:
    explicit RadioButton(platform::ui::Rect frame);
    // init(coder:): the fields at their initial values, then the drawing set up.
    static std::shared_ptr<RadioButton> fromInterface(platform::ui::Rect frame);

    const std::shared_ptr<platform::ui::ShapeLayer>& outerCircleLayer() const { return outer_; }
    const std::shared_ptr<platform::ui::ShapeLayer>& innerCircleLayer() const { return inner_; }

    const platform::ui::Color& outerCircleColor() const { return outerColor_; }
    void setOuterCircleColor(platform::ui::Color color);
    const platform::ui::Color& innerCircleCircleColor() const { return innerColor_; }
    void setInnerCircleCircleColor(platform::ui::Color color);
    double outerCircleLineWidth() const { return lineWidth_; }
    void setOuterCircleLineWidth(double width);
    double innerCircleGap() const { return gap_; }
    void setInnerCircleGap(double gap);

    double setCircleRadius() const;
    platform::ui::Rect setCircleFrame() const;
    platform::ui::BezierPath circlePath() const;
    platform::ui::BezierPath fillCirclePath() const;

    void setSelected(bool selected) override;
    void layoutSubviews() override;
    void prepareForInterfaceBuilder() { customInitialization(); }
    void describe(platform::ui::ElementInfo& info) const override;

private:
    void customInitialization();
    void setCircleLayouts();
    void setFillState();

    std::shared_ptr<platform::ui::ShapeLayer> outer_ = std::make_shared<platform::ui::ShapeLayer>();
    std::shared_ptr<platform::ui::ShapeLayer> inner_ = std::make_shared<platform::ui::ShapeLayer>();
    platform::ui::Color outerColor_ = platform::ui::Color::clear();
    platform::ui::Color innerColor_ = platform::ui::Color::clear();
    double lineWidth_ = 3.0;
    double gap_ = 3.0;
};

}  // namespace norvanta
