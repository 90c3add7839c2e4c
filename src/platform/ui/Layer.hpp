#pragma once
// Layers: the drawing properties of a view (corner radius, border, mask, shadow) and shape
// layers with a path, as the radio button draws itself. Nothing is rasterised; the values are
// what tests and the text screen read.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Color.hpp"
#include "platform/ui/Geometry.hpp"

namespace platform::ui {

// A rounded rectangle; a corner radius of half the shorter side or more makes it a circle or
// capsule, as the platform limits the radius to that.
struct BezierPath {
    Rect rect;
    double cornerRadius = 0;

    static BezierPath roundedRect(Rect rect, double cornerRadius) { return {rect, cornerRadius}; }
    static BezierPath ovalIn(Rect rect) { return {rect, std::max(rect.width(), rect.height())}; }
    double effectiveCornerRadius() const;
    // A path without area fills nothing.
    bool hasArea() const { return rect.width() > 0 && rect.height() > 0; }
    bool isCircle() const;
    friend bool operator==(const BezierPath&, const BezierPath&) = default;
};

class Layer {
public:
    Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    virtual ~Layer();

    Rect frame;
    double cornerRadius = 0;
    bool masksToBounds = false;
    double borderWidth = 0;
    Color borderColor = Color::black();
    std::optional<Color> shadowColor;  // absent: black when an opacity is set
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    std::shared_ptr<Layer> mask;

    void addSublayer(std::shared_ptr<Layer> layer);
    void removeFromSuperlayer();
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }

private:
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;  // the owner's sublayer list keeps this one alive
};

class ShapeLayer : public Layer {
public:
    std::optional<BezierPath> path;
    std::optional<Color> fillColor = Color::black();  // absent: nothing is filled
    std::optional<Color> strokeColor;                 // absent: nothing is stroked
    double lineWidth = 1;
};

}  // namespace platform::ui
