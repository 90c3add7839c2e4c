/*
 * Lets the base class do the flow layout, then rewrites the x positions in its result, keeping
 * rows and sizes.
 */
#include "app/common/LeftAlignedCollectionViewFlowLayout.hpp"

#include <algorithm>

namespace norvanta {

std::vector<platform::ui::LayoutAttributes> LeftAlignedCollectionViewFlowLayout::layoutAttributesForElements(
    platform::ui::Rect rect) const {
    auto attributes = CollectionViewFlowLayout::layoutAttributesForElements(rect);
    double left = sectionInset.left;
    double maxY = -1.0;
    for (auto& a : attributes) {
        // An item whose top reaches the lowest bottom so far opens a new row. With 30-high items
        // at y 0, 0 and 40, the third resets `left`, as 40 >= 30; the -1 start covers the first
        // item.
        if (a.frame.minY() >= maxY) left = sectionInset.left;
        a.frame.origin.x = left;
        left += a.frame.width() + minimumInteritemSpacing;
        maxY = std::max(a.frame.maxY(), maxY);
    }
    return attributes;
}

}  // namespace norvanta
