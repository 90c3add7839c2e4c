#include "platform/ui/CollectionView.hpp"

#include <algorithm>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/MainThread.hpp"

namespace platform::ui {

// --- cell ---------------------------------------------------------------------------------

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier)
    : View(Rect{0, 0, 50, 50}), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = std::make_shared<View>(bounds());
    addSubview(contentView_);
}

void CollectionViewCell::layoutSubviews() {
    contentView_->setFrame(bounds());
    View::layoutSubviews();
}

void CollectionViewCell::describe(ElementInfo& info) const {
    info.kind = "cell";
    info.listed = true;
    if (selected_) info.set("selected", true);
}

// --- flow layout --------------------------------------------------------------------------

void CollectionViewLayout::invalidateLayout() {
    if (auto cv = collectionView()) {
        cv->layoutValid_ = false;
        cv->setNeedsLayout();
    }
}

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
        auto flush = [&] {
            if (row.empty()) return;
            if (!firstRow) y += lineSpacing;
            firstRow = false;
            double height = 0, used = 0;
            for (auto& a : row) {
                height = std::max(height, a.frame.height());
                used += a.frame.width();
            }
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

// --- collection ---------------------------------------------------------------------------

CollectionView::CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout) : ScrollView(frame) {
    layout_ = layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>();
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    if (!layout) return;
    layout_ = std::move(layout);
    layout_->collectionView_ = std::static_pointer_cast<CollectionView>(shared_from_this());
    layoutValid_ = false;
    setNeedsLayout();
}

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& delegate) {
    delegate_ = delegate;
    setScrollDelegate(delegate);
    reloadData();
}

void CollectionView::registerCell(const std::string& identifier,
                                  std::function<std::shared_ptr<CollectionViewCell>()> factory) {
    reuse_.registerFactory(identifier, std::move(factory));
}

void CollectionView::registerNib(const std::shared_ptr<Nib>& nib, const std::string& identifier) {
    reuse_.registerNib(nib, identifier);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& identifier, IndexPath) {
    NV_UI_ASSERT_MAIN();
    if (auto cell = reuse_.dequeue(identifier)) return cell;
    runtime::consoleLog("unable to dequeue a cell with identifier ", identifier);
    return std::make_shared<CollectionViewCell>(identifier);
}

void CollectionView::reloadData() {
    countsValid_ = false;
    layoutValid_ = false;
    reloadVisible_ = true;
    setNeedsLayout();
}

void CollectionView::ensureCounts() {
    if (countsValid_) return;
    countsValid_ = true;
    counts_.clear();
    auto ds = dataSource();
    if (!ds) return;
    int sections = std::max(0, ds->numberOfSections(*this));
    for (int s = 0; s < sections; ++s) counts_.push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));
}

int CollectionView::numberOfSections() {
    ensureCounts();
    return static_cast<int>(counts_.size());
}

int CollectionView::numberOfItems(int section) {
    ensureCounts();
    return section >= 0 && section < static_cast<int>(counts_.size()) ? counts_[static_cast<std::size_t>(section)] : 0;
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    auto self = shared_from_this();
    ensureCounts();
    if (layout_->collectionView_.expired())
        layout_->collectionView_ = std::static_pointer_cast<CollectionView>(self);
    if (!layoutValid_ || preparedWidth_ != bounds().width()) {
        layoutValid_ = true;
        preparedWidth_ = bounds().width();
        layout_->prepare();
    }
    setContentSize(layout_->collectionViewContentSize());
    auto d = delegate();
    auto recycle = [&](IndexPath, const std::shared_ptr<CollectionViewCell>& cell) {
        cell->removeFromSuperview();
        reuse_.enqueue(cell);
    };
    if (reloadVisible_) {
        reloadVisible_ = false;
        auto old = std::move(visible_);
        visible_.clear();
        for (auto& [p, cell] : old) recycle(p, cell);
    }
    auto shown = layout_->layoutAttributesForElements(bounds());
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> next;
    for (auto& a : shown)
        if (auto it = visible_.find(a.indexPath); it != visible_.end()) {
            next[a.indexPath] = std::move(it->second);
            visible_.erase(it);
        }
    for (auto& [p, cell] : visible_) recycle(p, cell);
    visible_.clear();
    auto ds = dataSource();
    for (auto& a : shown) {
        auto& cell = next[a.indexPath];
        bool fresh = !cell;
        if (fresh) {
            cell = ds ? ds->cellForItemAt(*this, a.indexPath) : nullptr;
            if (!cell) cell = std::make_shared<CollectionViewCell>();
        }
        cell->setFrame(a.frame);
        if (fresh) {
            addSubview(cell);
            cell->setSelected(std::find(selected_.begin(), selected_.end(), a.indexPath) != selected_.end());
            if (d) d->willDisplay(*this, *cell, a.indexPath);
        }
    }
    visible_ = std::move(next);
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(IndexPath p) {
    layoutIfNeeded();
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
    layoutIfNeeded();
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    for (auto& [p, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [p, c] : visible_) out.push_back(p);
    return out;
}

std::optional<IndexPath> CollectionView::indexPath(const CollectionViewCell& cell) const {
    for (const auto& [p, c] : visible_)
        if (c.get() == &cell) return p;
    return std::nullopt;
}

void CollectionView::scrollToItem(IndexPath p, bool animated) {
    layoutIfNeeded();
    if (auto a = layout_->layoutAttributesForItem(p)) scrollRectToVisible(a->frame, animated);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const { return selected_; }

void CollectionView::selectItem(IndexPath p) {
    if (std::find(selected_.begin(), selected_.end(), p) == selected_.end()) selected_.push_back(p);
    if (auto it = visible_.find(p); it != visible_.end()) it->second->setSelected(true);
}

void CollectionView::deselectItem(IndexPath p) {
    selected_.erase(std::remove(selected_.begin(), selected_.end(), p), selected_.end());
    if (auto it = visible_.find(p); it != visible_.end()) it->second->setSelected(false);
}

bool CollectionView::userSelectItem(IndexPath p) {
    NV_UI_ASSERT_MAIN();
    if (!allowsSelection || p.row < 0 || p.row >= numberOfItems(p.section)) return false;
    auto self = shared_from_this();
    auto d = delegate();
    auto previous = selected_;  // deselecting changes the list
    for (auto old : previous)
        if (old != p) {
            deselectItem(old);
            if (d) d->didDeselectItemAt(*this, old);
        }
    selectItem(p);
    if (d) d->didSelectItemAt(*this, p);
    return true;
}

void CollectionView::describe(ElementInfo& info) const {
    info.kind = "collection";
    info.listed = true;
    std::int64_t items = 0;
    for (int c : counts_) items += c;
    info.set("items", items);
}

}  // namespace platform::ui
