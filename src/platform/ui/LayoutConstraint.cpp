/*
 * Stores attribute equations between views, chooses the view that holds each one, and turns a
 * holder's equations into frames. Activation walks up the superviews to find the holder.
 * applyConstraints later groups the holder's equations by the item they pin, and solveItem sorts
 * the values of one item into a horizontal and a vertical Axis, from which solveAxis derives
 * origin and length. Items are referenced weakly, so an equation keeps no view alive, and one
 * whose first item has gone is skipped. An axis without values keeps the item's current position
 * and size.
 */
#include "platform/ui/LayoutConstraint.hpp"

#include <map>
#include <optional>

#include "platform/ui/View.hpp"

namespace platform::ui {

// Without a second item the second attribute is forced to notAnAttribute, so the equation reduces
// to first = constant whatever the caller passed.
LayoutConstraint::LayoutConstraint(std::shared_ptr<View> first, LayoutAttribute firstAttribute,
                                   LayoutRelation relation, std::shared_ptr<View> second,
                                   LayoutAttribute secondAttribute, double multiplier, double constant)
    : first_(first),
      second_(second),
      firstAttribute_(firstAttribute),
      secondAttribute_(second ? secondAttribute : LayoutAttribute::notAnAttribute),
      relation_(relation),
      multiplier_(multiplier),
      constant_(constant) {}

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(std::shared_ptr<View> first, LayoutAttribute firstAttribute,
                                                         std::shared_ptr<View> second,
                                                         LayoutAttribute secondAttribute, double constant,
                                                         double multiplier) {
    return std::make_shared<LayoutConstraint>(std::move(first), firstAttribute, LayoutRelation::equal,
                                              std::move(second), secondAttribute, multiplier, constant);
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::fixed(std::shared_ptr<View> view, LayoutAttribute attribute,
                                                          double constant) {
    return make(std::move(view), attribute, nullptr, LayoutAttribute::notAnAttribute, constant);
}

void LayoutConstraint::setConstant(double constant) {
    constant_ = constant;
    // An inactive constraint has no holder to mark; the new value is simply kept for when it is
    // activated.
    if (auto holder = holder_.lock()) holder->setNeedsLayout();
}

namespace {

// Climbs from a, starting with a itself, and returns the first view that b descends from. Without
// b, as for a fixed size, a is the answer; null means the two share no ancestor.
std::shared_ptr<View> commonAncestor(const std::shared_ptr<View>& a, const std::shared_ptr<View>& b) {
    if (!b) return a;
    for (auto v = a; v; v = v->superview())
        if (b->isDescendant(*v)) return v;
    return nullptr;
}

}  // namespace

void LayoutConstraint::setActive(bool active) {
    // Nothing to do when the state already matches, except that an active constraint whose holder
    // has been destroyed may be activated again to find a new one.
    if (active == active_ && (!active || !holder_.expired())) return;
    if (!active) {
        if (auto holder = holder_.lock()) {
            holder->removeConstraint(shared_from_this());
        }
        active_ = false;
        return;
    }
    auto first = first_.lock();
    // With the first item gone there is nothing to pin, so the call leaves the constraint as it
    // was.
    if (!first) return;
    auto holder = commonAncestor(first, second_.lock());
    // Items in separate trees have no common ancestor; the first item then holds the constraint
    // itself.
    if (!holder) holder = first;
    // A constraint between a view and its own superview is held by the superview.
    holder->addConstraint(shared_from_this());
}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(false);
}

namespace {

// Chooses the axis a value is recorded on. notAnAttribute falls to the vertical side, where
// record() ignores it.
bool isHorizontal(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::left:
        case LayoutAttribute::right:
        case LayoutAttribute::leading:
        case LayoutAttribute::trailing:
        case LayoutAttribute::width:
        case LayoutAttribute::centerX:
        case LayoutAttribute::leadingMargin:
        case LayoutAttribute::trailingMargin:
            return true;
        default:
            return false;
    }
}

// The rectangle of `view` in the coordinates of `space`, and the margins that apply.
Rect rectIn(const View& view, const View& space) {
    // A superview measured in its own space is its bounds, not its frame, which would add its
    // offset inside its own parent.
    if (&view == &space) return space.bounds();
    // Both points are taken to window coordinates and subtracted, so the two views need not be
    // parent and child.
    Point topLeft = view.convertToWindow(view.bounds().origin);
    Point spaceOrigin = space.convertToWindow({0, 0});
    return {topLeft.x - spaceOrigin.x, topLeft.y - spaceOrigin.y, view.frame().width(), view.frame().height()};
}

// Reads one edge, size or centre of a view in the coordinates of space. Margins move inwards: for
// a view spanning 0 to 320 with a right margin of 8, trailingMargin is 312.
double attributeValue(const View& view, const View& space, LayoutAttribute a) {
    Rect r = rectIn(view, space);
    const EdgeInsets& m = view.layoutMargins;
    switch (a) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading: return r.minX();
        case LayoutAttribute::right:
        case LayoutAttribute::trailing: return r.maxX();
        case LayoutAttribute::top: return r.minY();
        case LayoutAttribute::bottom: return r.maxY();
        case LayoutAttribute::width: return r.width();
        case LayoutAttribute::height: return r.height();
        case LayoutAttribute::centerX: return r.midX();
        case LayoutAttribute::centerY: return r.midY();
        case LayoutAttribute::leadingMargin: return r.minX() + m.left;
        case LayoutAttribute::trailingMargin: return r.maxX() - m.right;
        case LayoutAttribute::topMargin: return r.minY() + m.top;
        case LayoutAttribute::bottomMargin: return r.maxY() - m.bottom;
        case LayoutAttribute::notAnAttribute: return 0;
    }
    return 0;
}

// The values known for one direction of one item; an absent one was not constrained.
struct Axis {
    std::optional<double> start, end, length, center;
};

// On entry origin and length hold the current frame, which stays wherever no value replaces it.
// Two edges outrank a length: start 16 and end 304 give 288 even if a width was recorded. With a
// single edge or a centre the length is kept and only the origin moves: end 300 and length 80 give
// 220, centre 160 gives 120.
void solveAxis(const Axis& axis, double& origin, double& length) {
    if (axis.length) length = *axis.length;
    if (axis.start && axis.end) {
        origin = *axis.start;
        length = *axis.end - *axis.start;
    } else if (axis.start) {
        origin = *axis.start;
    } else if (axis.end) {
        origin = *axis.end - length;
    } else if (axis.center) {
        origin = *axis.center - length / 2;
    }
    // Edges that cross, such as start 50 and end 30, give a length of 0 and leave the origin at
    // the start.
    if (length < 0) length = 0;
}

// Margin attributes on the pinned side count as plain edges. A later value for the same slot
// replaces the earlier one, so the order of calls matters.
void record(Axis& axis, LayoutAttribute a, double value) {
    switch (a) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading:
        case LayoutAttribute::top:
        case LayoutAttribute::leadingMargin:
        case LayoutAttribute::topMargin: axis.start = value; break;
        case LayoutAttribute::right:
        case LayoutAttribute::trailing:
        case LayoutAttribute::bottom:
        case LayoutAttribute::trailingMargin:
        case LayoutAttribute::bottomMargin: axis.end = value; break;
        case LayoutAttribute::width:
        case LayoutAttribute::height: axis.length = value; break;
        case LayoutAttribute::centerX:
        case LayoutAttribute::centerY: axis.center = value; break;
        case LayoutAttribute::notAnAttribute: break;
    }
}

// Works in the coordinates of the item's superview, as frames are relative to it; that need not be
// the holder. An item without a superview is left alone.
void solveItem(View& item, const std::vector<std::shared_ptr<LayoutConstraint>>& pinning) {
    auto space = item.superview();
    if (!space) return;
    Axis x, y;
    auto take = [&](const LayoutConstraint& c) {
        double value = c.constant();
        // For trailing = superview.trailing × 1 − 16 in a superview 320 wide, the value is −16 +
        // 320 = 304. When there is no second item the constant stands alone.
        if (auto second = c.secondItem()) value += attributeValue(*second, *space, c.secondAttribute()) * c.multiplier();
        record(isHorizontal(c.firstAttribute()) ? x : y, c.firstAttribute(), value);
    };
    for (const auto& c : item.constraints())  // the item's own fixed sizes
        if (c->firstItem().get() == &item && !c->secondItem()) take(*c);
    // Taken after the item's own sizes, so a width or height held by the holder wins over one held
    // by the item.
    for (const auto& c : pinning) take(*c);
    Rect f = item.frame();
    double ox = f.minX(), w = f.width(), oy = f.minY(), h = f.height();
    solveAxis(x, ox, w);
    solveAxis(y, oy, h);
    item.setFrame({ox, oy, w, h});
}

}  // namespace

void applyConstraints(View& holder) {
    // Group by the item they pin, in the order the items first appear.
    std::vector<std::shared_ptr<View>> items;
    // Keyed by raw pointer; the shared pointers in items keep those views alive while the map is
    // in use.
    std::map<View*, std::vector<std::shared_ptr<LayoutConstraint>>> byItem;
    for (const auto& c : holder.constraints()) {
        auto first = c->firstItem();
        // Constraints that pin the holder itself are not solved here; its own fixed sizes are read
        // by solveItem when the holder is laid out as an item.
        if (!first || first.get() == &holder) continue;
        auto& list = byItem[first.get()];
        if (list.empty()) items.push_back(first);
        list.push_back(c);
    }
    for (const auto& sub : holder.subviews()) {  // subviews with only a fixed size of their own
        // A subview already in the map gets its fixed sizes inside solveItem, so listing it again
        // would only repeat the work.
        if (byItem.count(sub.get())) continue;
        for (const auto& c : sub->constraints())
            if (c->firstItem() == sub && !c->secondItem()) {
                items.push_back(sub);
                // Creates an empty list: such an item has no pinning constraints, only its own
                // sizes.
                byItem[sub.get()];
                break;
            }
    }
    // Twice, so an item pinned to a sibling sees that sibling's final frame.
    for (int pass = 0; pass < 2; ++pass)
        for (auto& item : items) solveItem(*item, byItem[item.get()]);
}

}  // namespace platform::ui
