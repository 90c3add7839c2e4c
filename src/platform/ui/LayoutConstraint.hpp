#pragma once
// Layout constraints of the form  first.attribute = second.attribute × multiplier + constant
// (relation "equal"; other relations are kept but laid out as equal). The view that holds a
// constraint applies it in its layoutSubviews() to the item it pins; the second item is the
// holder itself, its layout margins, or a sibling of the first item. Enough for the pinning,
// centring and fixed sizes the application's screens use; not a general solver.
#include <memory>
#include <vector>

namespace platform::ui {

class View;

enum class LayoutAttribute {
    notAnAttribute,
    left,
    right,
    top,
    bottom,
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY,
    leadingMargin,
    trailingMargin,
    topMargin,
    bottomMargin,
};

enum class LayoutRelation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    LayoutConstraint(std::shared_ptr<View> first, LayoutAttribute firstAttribute, LayoutRelation relation,
                     std::shared_ptr<View> second, LayoutAttribute secondAttribute, double multiplier,
                     double constant);
    static std::shared_ptr<LayoutConstraint> make(std::shared_ptr<View> first, LayoutAttribute firstAttribute,
                                                  std::shared_ptr<View> second, LayoutAttribute secondAttribute,
                                                  double constant = 0, double multiplier = 1);
    // A fixed width or height.
    static std::shared_ptr<LayoutConstraint> fixed(std::shared_ptr<View> view, LayoutAttribute attribute,
                                                   double constant);

    // Adds each constraint to the closest common ancestor of its items and marks it active.
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    std::shared_ptr<View> firstItem() const { return first_.lock(); }
    std::shared_ptr<View> secondItem() const { return second_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    LayoutRelation relation() const { return relation_; }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    // Marks the holding view for layout, so the next layout pass uses the new value.
    void setConstant(double constant);
    double priority = 1000;
    bool isActive() const { return active_; }
    void setActive(bool active);

private:
    friend class View;
    std::weak_ptr<View> first_;
    std::weak_ptr<View> second_;
    LayoutAttribute firstAttribute_;
    LayoutAttribute secondAttribute_;
    LayoutRelation relation_;
    double multiplier_;
    double constant_;
    bool active_ = false;
    std::weak_ptr<View> holder_;
};

// Applies the holder's active constraints to the frames of the views they pin.
void applyConstraints(View& holder);

}  // namespace platform::ui
