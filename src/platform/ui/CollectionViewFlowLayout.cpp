/*
 * Computes item frames in prepare, section by section, and answers later queries from the stored
 * result. Items gather in a row until the next one would not fit; the row is then placed and
 * recorded. Rows and index entries hold positions in items_, so the three containers must be
 * cleared and filled together.
 */
#include "platform/ui/CollectionViewFlowLayout.hpp"

#include <algorithm>

#include "platform/ui/CollectionView.hpp"

namespace platform::ui {

void CollectionViewFlowLayout::prepare() {
    items_.clear();
    rows_.clear();
    index_.clear();
    contentSize_ = {};
    auto cv = collectionView();
    if (!cv) return;
    const double width = cv->bounds().width();
    auto d = cv->delegate();
    double y = 0;
    for (int s = 0; s < cv->numberOfSections(); ++s) {
        EdgeInsets inset = d ? d->insetForSectionAt(*cv, s).value_or(sectionInset) : sectionInset;
        double lineSpacing = d ? d->minimumLineSpacingForSectionAt(*cv, s).value_or(minimumLineSpacing) : minimumLineSpacing;
        double spacing =
            d ? d->minimumInteritemSpacingForSectionAt(*cv, s).value_or(minimumInteritemSpacing) : minimumInteritemSpacing;
        const double left = inset.left;
        const double available = std::max(0.0, width - inset.left - inset.right);
        y += inset.top;
        std::vector<LayoutAttributes> row;
        double rowWidth = 0;
        bool firstRow = true;
        // Places the gathered row and empties it. Line spacing goes only between rows of a
        // section, hence firstRow; on an empty row it does nothing, so a section without items
        // adds just its insets.
        auto flush = [&] {
            if (row.empty()) return;
            if (!firstRow) y += lineSpacing;
            firstRow = false;
            double height = 0, used = 0;
            for (auto& a : row) {
                height = std::max(height, a.frame.height());
                used += a.frame.width();
            }
            // Leftover width goes between the items: at 320 available, three 100-wide items get
            // gaps of 10 and two get 120. A lone item is centred.
            double gap = row.size() > 1 ? (available - used) / static_cast<double>(row.size() - 1) : 0;
            double x = row.size() > 1 ? left : left + (available - used) / 2;
            Row r{y, y + height, items_.size(), row.size()};
            for (auto& a : row) {
                a.frame.origin = {x, y + (height - a.frame.height()) / 2};
                x += a.frame.width() + gap;
                index_[a.indexPath] = items_.size();
                items_.push_back(a);
            }
            rows_.push_back(r);
            y += height;
            row.clear();
            rowWidth = 0;
        };
        int count = cv->numberOfItems(s);
        for (int i = 0; i < count; ++i) {
            IndexPath p{s, i};
            Size size = d ? d->sizeForItemAt(*cv, p).value_or(itemSize) : itemSize;
            double needed = row.empty() ? size.width : rowWidth + spacing + size.width;
            // An item wider than the available width still gets a row, because an empty row is
            // never flushed for lack of room.
            if (!row.empty() && needed > available) flush();
            rowWidth = row.empty() ? size.width : rowWidth + spacing + size.width;
            row.push_back({p, Rect{0, 0, size.width, size.height}});
        }
        flush();
        y += inset.bottom;
    }
    contentSize_ = {width, y};
}

std::vector<LayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElements(Rect rect) const {
    std::vector<LayoutAttributes> out;
    // Rows run top to bottom, so a binary search finds the first one ending below the rectangle's
    // top.
    auto it = std::upper_bound(rows_.begin(), rows_.end(), rect.minY(),
                               [](double y, const Row& r) { return y < r.maxY; });
    for (; it != rows_.end() && it->minY < rect.maxY(); ++it)
        for (std::size_t i = it->first; i < it->first + it->count; ++i)
            if (items_[i].frame.intersects(rect)) out.push_back(items_[i]);
    return out;
}

std::optional<LayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItem(IndexPath p) const {
    auto it = index_.find(p);
    if (it == index_.end()) return std::nullopt;
    return items_[it->second];
}

}  // namespace platform::ui
