/*
 * Shows the items of a data source as reusable cells placed by a layout object. Changes to the
 * data, layout or delegate mark cached item counts or layout as stale and request a layout pass;
 * layoutSubviews then refreshes what is stale, asks the layout which items fall within the bounds,
 * and has the visible-cell store reuse or create their cells. Selection is kept separately as
 * index paths, so it outlives the cells that show it.
 */
#include "platform/ui/CollectionView.hpp"

#include <algorithm>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/MainThread.hpp"

namespace platform::ui {

CollectionView::CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout) : ScrollView(frame) {
    // The layout's link back to this view is not set here, because shared_from_this cannot be used
    // during construction. The first layoutSubviews sets it.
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
    // The same object also receives the scroll callbacks.
    setScrollDelegate(delegate);
    reloadData();
}

void CollectionView::registerCell(const std::string& identifier,
                                  std::function<std::shared_ptr<CollectionViewCell>()> factory) {
    cells_.reuse().registerFactory(identifier, std::move(factory));
}

void CollectionView::registerNib(const std::shared_ptr<Nib>& nib, const std::string& identifier) {
    cells_.reuse().registerNib(nib, identifier);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& identifier, IndexPath) {
    NV_UI_ASSERT_MAIN();
    // A queued cell comes back prepared for reuse. With nothing queued or registered, the caller
    // gets a plain cell carrying the identifier, not null.
    if (auto cell = cells_.reuse().dequeue(identifier)) return cell;
    runtime::consoleLog("unable to dequeue a cell with identifier ", identifier);
    return std::make_shared<CollectionViewCell>(identifier);
}

void CollectionView::reloadData() {
    // Nothing is fetched here, so several reloads before the next layout cost one round of
    // questions to the data source. The selection is left as it is.
    countsValid_ = false;
    layoutValid_ = false;
    reloadVisible_ = true;
    setNeedsLayout();
}

void CollectionView::ensureCounts() {
    if (countsValid_) return;
    // Set before the data source is asked, so that a call back into numberOfItems from there does
    // not start the count again.
    countsValid_ = true;
    counts_.clear();
    auto ds = dataSource();
    if (!ds) return;
    // Negative answers count as zero.
    int sections = std::max(0, ds->numberOfSections(*this));
    for (int s = 0; s < sections; ++s) counts_.push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));
}

int CollectionView::numberOfSections() {
    ensureCounts();
    return static_cast<int>(counts_.size());
}

int CollectionView::numberOfItems(int section) {
    ensureCounts();
    // An unknown section has no items, which userSelectItem relies on to refuse it.
    return section >= 0 && section < static_cast<int>(counts_.size()) ? counts_[static_cast<std::size_t>(section)] : 0;
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Holds the view alive while data source and delegate code runs below.
    auto self = shared_from_this();
    ensureCounts();
    if (layout_->collectionView_.expired())
        layout_->collectionView_ = std::static_pointer_cast<CollectionView>(self);
    // A new width forces the layout to be prepared again; a change of height or scroll position
    // alone does not.
    if (!layoutValid_ || preparedWidth_ != bounds().width()) {
        layoutValid_ = true;
        preparedWidth_ = bounds().width();
        layout_->prepare();
    }
    setContentSize(layout_->collectionViewContentSize());
    auto d = delegate();
    auto left = [](IndexPath, CollectionViewCell&) {};
    if (reloadVisible_) {
        reloadVisible_ = false;
        // After a reload no visible cell may be kept, since its content may be out of date.
        // Recycling them all makes the data source supply each one afresh.
        cells_.recycleOutside(std::nullopt, left);
    }
    std::vector<VisibleCells<CollectionViewCell>::Placement> shown;
    for (auto& a : layout_->layoutAttributesForElements(bounds())) shown.push_back({a.indexPath, a.frame, nullptr, false});
    auto ds = dataSource();
    cells_.show(
        std::move(shown),
        [&](IndexPath p) {
            auto cell = ds ? ds->cellForItemAt(*this, p) : nullptr;
            return cell ? cell : std::make_shared<CollectionViewCell>();
        },
        left,
        [&](IndexPath p, const std::shared_ptr<CollectionViewCell>& cell) {
            addSubview(cell);
            // Reused cells may still carry the selected look of another item, so it is set both
            // ways from the list.
            cell->setSelected(std::find(selected_.begin(), selected_.end(), p) != selected_.end());
            if (d) d->willDisplay(*this, *cell, p);
        });
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(IndexPath p) {
    // Pending layout runs first, so the answer reflects the latest reload or scroll.
    layoutIfNeeded();
    return cells_.find(p);
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
    layoutIfNeeded();
    return cells_.cells();
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    layoutIfNeeded();
    return cells_.indexPaths();
}

std::optional<IndexPath> CollectionView::indexPath(const CollectionViewCell& cell) const { return cells_.indexPath(cell); }

void CollectionView::scrollToItem(IndexPath p, bool animated) {
    layoutIfNeeded();
    if (auto a = layout_->layoutAttributesForItem(p)) scrollRectToVisible(a->frame, animated);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const { return selected_; }

void CollectionView::selectItem(IndexPath p) {
    // Selecting twice keeps one entry. The delegate is not told here; userSelectItem does that for
    // taps.
    if (std::find(selected_.begin(), selected_.end(), p) == selected_.end()) selected_.push_back(p);
    if (auto cell = cells_.find(p)) cell->setSelected(true);
}

void CollectionView::deselectItem(IndexPath p) {
    selected_.erase(std::remove(selected_.begin(), selected_.end(), p), selected_.end());
    if (auto cell = cells_.find(p)) cell->setSelected(false);
}

bool CollectionView::userSelectItem(IndexPath p) {
    NV_UI_ASSERT_MAIN();
    if (!allowsSelection || p.row < 0 || p.row >= numberOfItems(p.section)) return false;
    auto self = shared_from_this();
    auto d = delegate();
    auto previous = selected_;  // deselecting changes the list
    // A tap leaves one item selected. With items 0 and 1 selected, a tap on 2 reports both
    // deselections and then the selection. Tapping an item already selected reports its selection
    // again.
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
    // Uses the counts from the last time they were taken, without asking the data source, so the
    // total is 0 before the first count.
    for (int c : counts_) items += c;
    info.set("items", items);
}

}  // namespace platform::ui
