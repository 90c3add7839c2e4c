/*
 * Lays out rows lazily: setters and reloads mark state as stale, and the next layout pass
 * refreshes the counts, measures the rows that meet the bounds and shows their cells. ensureCounts
 * asks the data source for sections and rows, and layoutSections stacks the sections from known
 * and estimated heights. Measured heights go through remember into each section's index, so
 * positions and content size grow more exact as rows are seen. cells_ holds the cells on display
 * and the reuse queue. The selection is one optional path, applied to a cell when it is shown.
 */
#include "platform/ui/TableView.hpp"

#include <algorithm>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/MainThread.hpp"

namespace platform::ui {

TableView::TableView(Rect frame, Style style) : ScrollView(frame), style_(style) {}

void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
    delegate_ = delegate;
    // The table's delegate also receives the scroll callbacks, replacing a scroll delegate set
    // before.
    setScrollDelegate(delegate);
    reloadData();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    // The old view leaves the tree at once; layoutSubviews adds the new one.
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(view);
    reloadData();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (footerView_) footerView_->removeFromSuperview();
    footerView_ = std::move(view);
    reloadData();
}

void TableView::registerCell(const std::string& identifier, std::function<std::shared_ptr<TableViewCell>()> factory) {
    cells_.reuse().registerFactory(identifier, std::move(factory));
}

void TableView::registerNib(const std::shared_ptr<Nib>& nib, const std::string& identifier) {
    cells_.reuse().registerNib(nib, identifier);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    NV_UI_ASSERT_MAIN();
    return cells_.reuse().dequeue(identifier);
}

// Unlike the form without a path, this one does not return null: a failed dequeue is logged and
// gives a plain cell.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier, IndexPath) {
    if (auto cell = dequeueReusableCell(identifier)) return cell;
    runtime::consoleLog("unable to dequeue a cell with identifier ", identifier);
    return std::make_shared<TableViewCell>(identifier);
}

void TableView::reloadData() {
    // Nothing is asked of the data source here, so several reloads before the next layout pass
    // cost one refresh.
    countsValid_ = false;
    reloadVisible_ = true;
    setNeedsLayout();
}

void TableView::reloadRows(const std::vector<IndexPath>&) {
    // Renews the visible cells whichever paths are given. The counts are kept, so a change in the
    // number of rows needs reloadData.
    reloadVisible_ = true;
    setNeedsLayout();
}

double TableView::estimate() const {
    if (estimatedRowHeight > 0) return estimatedRowHeight;
    return rowHeight > 0 ? rowHeight : 44;
}

void TableView::ensureCounts() {
    if (countsValid_) return;
    // Set before the data source is asked, so a callback that queries the table returns here
    // instead of recursing.
    countsValid_ = true;
    // Dropping the header views makes the next layout pass ask the delegate for them again.
    for (auto& s : sections_) {
        if (s.header) s.header->removeFromSuperview();
        s.header.reset();
    }
    auto ds = dataSource();
    auto d = delegate();
    int count = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
    // Sections that stay keep their measured heights.
    sections_.resize(static_cast<std::size_t>(count));
    // Without a data source count is 0, so the loop body does not touch ds.
    for (int i = 0; i < count; ++i) {
        auto& s = sections_[static_cast<std::size_t>(i)];
        s.rows = std::max(0, ds->numberOfRowsInSection(*this, i));
        // Heights stay with row numbers, not content: after a reload a row that sizes itself keeps
        // the old height until layout makes its cell anew and measures it.
        s.heights.resize(s.rows);
        std::optional<double> h = d ? d->heightForHeaderInSection(*this, i) : std::nullopt;
        s.headerHeight = std::max(0.0, h.value_or(sectionHeaderHeight));
    }
    layoutSections();
}

void TableView::layoutSections() {
    double top = headerView_ ? headerView_->frame().height() : 0;
    for (auto& s : sections_) {
        s.heights.setEstimate(estimate());
        // Each section starts where the one before ends: below a 50-point table header, a
        // 300-point section puts the next one at 350.
        s.top = top;
        top += s.height();
    }
    double footer = footerView_ ? footerView_->frame().height() : 0;
    setContentSize({bounds().width(), top + footer});
}

int TableView::numberOfSections() {
    ensureCounts();
    return static_cast<int>(sections_.size());
}

int TableView::numberOfRows(int section) {
    ensureCounts();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return sections_[static_cast<std::size_t>(section)].rows;
}

bool TableView::valid(IndexPath p) { return p.row >= 0 && p.row < numberOfRows(p.section); }

// The delegate's answer comes first, then rowHeight. Zero counts as a fixed height, while a
// negative value in both places gives none and lets the cell decide.
std::optional<double> TableView::fixedHeight(IndexPath p) {
    if (auto d = delegate())
        if (auto asked = d->heightForRowAt(*this, p); asked && *asked >= 0) return asked;
    if (rowHeight >= 0) return rowHeight;
    return std::nullopt;
}

double TableView::remember(Section& s, int row, double h) {
    s.heights.setHeight(row, h);
    return h;
}

std::shared_ptr<TableViewCell> TableView::makeCell(IndexPath p) {
    auto ds = dataSource();
    auto cell = ds ? ds->cellForRowAt(*this, p) : nullptr;
    if (!cell) {
        runtime::consoleLog("Table data source gave no cell for row ", std::to_string(p.row));
        cell = std::make_shared<TableViewCell>();
    }
    return cell;
}

// Tries the cheapest source first: a fixed height, then a remembered one, then a cell fitted to
// the table's width. A cell made just for measuring goes back to cells_. The path must be valid,
// since the section is indexed unchecked.
double TableView::measure(IndexPath p) {
    Section& s = sections_[static_cast<std::size_t>(p.section)];
    if (auto fixed = fixedHeight(p)) return remember(s, p.row, *fixed);
    if (auto known = s.heights.knownHeight(p.row)) return *known;
    auto cell = cells_.find(p);
    bool made = !cell;
    if (made) cell = makeCell(p);
    double h = cell->sizeThatFits({bounds().width(), 0}).height;
    if (made) cells_.putBack(cell);
    return remember(s, p.row, h);
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Keeps the table alive if a delegate or data source callback drops the last other reference.
    auto self = shared_from_this();
    ensureCounts();
    auto d = delegate();
    auto left = [&](IndexPath p, TableViewCell& cell) {
        if (d) d->didEndDisplaying(*this, cell, p);
    };
    // Cells that left the screen go to the queue first, so the rows coming in reuse them.
    if (reloadVisible_) {
        // Cleared before the callbacks run, so a reload requested by one of them is kept for the
        // next pass.
        reloadVisible_ = false;
        cells_.recycleOutside(std::nullopt, left);
    } else {
        cells_.recycleOutside(bounds(), left);
    }
    const double width = bounds().width();
    const double y0 = bounds().minY();
    const double y1 = bounds().maxY();
    if (headerView_) {
        headerView_->setFrame({0, 0, width, headerView_->frame().height()});
        if (headerView_->superview().get() != this) addSubview(headerView_);
    }

    // Which rows show, and where. Only these rows are measured (and, when their cells decide
    // their heights, made).
    std::vector<VisibleCells<TableViewCell>::Placement> shown;
    double top = headerView_ ? headerView_->frame().height() : 0;
    for (std::size_t si = 0; si < sections_.size(); ++si) {
        Section& s = sections_[si];
        s.heights.setEstimate(estimate());
        // Tops are set again during the walk, because measuring rows in an earlier section may
        // have changed its height.
        s.top = top;
        // Touching an edge isn't showing: with y0 at 100, a header from 70 to 100 stays hidden.
        bool headerShows = s.headerHeight > 0 && s.top < y1 && s.top + s.headerHeight > y0;
        if (headerShows && !s.header && d) s.header = d->viewForHeaderInSection(*this, static_cast<int>(si));
        if (s.header) {
            if (headerShows) {
                s.header->setFrame({0, s.top, width, s.headerHeight});
                if (s.header->superview().get() != this) addSubview(s.header);
            } else {
                s.header->removeFromSuperview();
                s.header.reset();
            }
        }
        double rowsTop = s.top + s.headerHeight;
        if (s.rows > 0 && rowsTop < y1 && s.top + s.height() > y0) {
            // Starts at the row under the top edge: with rowsTop 30, y0 118 and 44-point rows,
            // rowAt(88) gives row 2, which begins at 118.
            int r = y0 > rowsTop ? s.heights.rowAt(y0 - rowsTop) : 0;
            double y = rowsTop + s.heights.top(r);
            // y advances by measured heights, so rows shorter than the estimate let more rows in
            // before the bottom edge.
            while (r < s.rows && y < y1) {
                VisibleCells<TableViewCell>::Placement place{IndexPath{static_cast<int>(si), r}, {}, nullptr, false};
                double h;
                if (auto fixed = fixedHeight(place.path)) {
                    h = remember(s, r, *fixed);
                } else {
                    // A cell that is already there keeps its remembered height; a fresh one is
                    // measured.
                    place.cell = cells_.take(place.path);
                    if (!place.cell) {
                        place.cell = makeCell(place.path);
                        place.fresh = true;
                        h = remember(s, r, place.cell->sizeThatFits({width, 0}).height);
                    } else {
                        h = s.heights.height(r);
                    }
                }
                // A row can shrink out of view once measured: starting at 88 with y0 at 100, an
                // estimate of 44 reaches the screen but a real height of 10 ends at 98. Its cell
                // is put back, and didEndDisplaying is sent just for a cell that was not made in
                // this pass.
                if (y + h > y0) {
                    place.frame = {0, y, width, h};
                    shown.push_back(std::move(place));
                } else if (place.cell) {
                    if (!place.fresh) left(place.path, *place.cell);
                    cells_.putBack(std::move(place.cell));
                }
                y += h;
                ++r;
            }
        }
        top = s.top + s.height();
    }
    double footer = footerView_ ? footerView_->frame().height() : 0;
    if (footerView_) {
        footerView_->setFrame({0, top, width, footer});
        if (footerView_->superview().get() != this) addSubview(footerView_);
    }
    // Set after the walk, so the heights measured in this pass count.
    setContentSize({width, top + footer});

    // Rows of fixed height were placed without a cell, so show is given makeCell to supply one.
    cells_.show(
        std::move(shown), [&](IndexPath p) { return makeCell(p); }, left,
        [&](IndexPath p, const std::shared_ptr<TableViewCell>& cell) {
            insertSubview(cell, 0);
            // A reused cell may carry another row's state, so it is set both ways, and before
            // willDisplay so the delegate can still change it.
            cell->setSelected(selected_ == p);
            if (d) d->willDisplay(*this, *cell, p);
        });
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath p) {
    layoutIfNeeded();
    return cells_.find(p);
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    return cells_.indexPaths();
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    layoutIfNeeded();
    return cells_.cells();
}

std::optional<IndexPath> TableView::indexPath(const TableViewCell& cell) const { return cells_.indexPath(cell); }

Rect TableView::rectForRow(IndexPath p) {
    if (!valid(p)) return {};
    double h = measure(p);
    // Measuring may have changed the row's height, so section tops and content size are renewed
    // before they are read.
    layoutSections();
    const Section& s = sections_[static_cast<std::size_t>(p.section)];
    return {0, s.top + s.headerHeight + s.heights.top(p.row), bounds().width(), h};
}

void TableView::scrollToRow(IndexPath p, ScrollPosition position, bool animated) {
    NV_UI_ASSERT_MAIN();
    if (!valid(p)) return;
    // Measure the rows that can share the screen with the target, so it lands where asked
    // and the rows beside it are where the next layout pass puts them.
    const double height = bounds().height();
    const int rows = numberOfRows(p.section);
    double above = 0;
    // Stops once a screenful is gathered: a 600-point view with 44-point rows measures 14 rows
    // (616 points) on this side.
    for (int r = p.row - 1; r >= 0 && above < height; --r) above += measure({p.section, r});
    double below = 0;
    for (int r = p.row + 1; r < rows && below < height; ++r) below += measure({p.section, r});
    Rect r = rectForRow(p);
    double y = contentOffset().y;
    switch (position) {
        case ScrollPosition::top: y = r.minY(); break;
        case ScrollPosition::middle: y = r.midY() - height / 2; break;
        case ScrollPosition::bottom: y = r.maxY() - height; break;
        // Moves just far enough to show the row; one that is fully visible leaves the offset
        // alone.
        case ScrollPosition::none:
            if (r.minY() < y) y = r.minY();
            else if (r.maxY() > y + height) y = r.maxY() - height;
            break;
    }
    // Relies on the content size that rectForRow has just renewed. Without insets, 1760 points of
    // content in a 600-point view limit y to 1160, so a last row asked to the top at 1716 stops
    // there.
    y = std::clamp(y, -contentInset.top, std::max(-contentInset.top, maximumContentOffset().y));
    setContentOffset({contentOffset().x, y}, animated);
}

void TableView::selectRow(std::optional<IndexPath> p, bool animated, ScrollPosition position) {
    NV_UI_ASSERT_MAIN();
    // An invalid path changes nothing, whereas no path clears the selection. The delegate isn't
    // told of either; userSelectRow does that.
    if (p && !valid(*p)) return;
    if (selected_)
        if (auto cell = cells_.find(*selected_)) cell->setSelected(false, animated);
    // Stored even when the row has no cell on display, since layout applies it when the cell
    // appears.
    selected_ = p;
    if (!p) return;
    if (auto cell = cells_.find(*p)) cell->setSelected(true, animated);
    if (position != ScrollPosition::none) scrollToRow(*p, position, animated);
}

void TableView::deselectRow(IndexPath p, bool animated) {
    if (selected_ != p) return;
    if (auto cell = cells_.find(p)) cell->setSelected(false, animated);
    selected_.reset();
}

bool TableView::userSelectRow(IndexPath p) {
    NV_UI_ASSERT_MAIN();
    if (!allowsSelection || !valid(p)) return false;
    auto self = shared_from_this();
    auto d = delegate();
    std::optional<IndexPath> target = d ? d->willSelectRowAt(*this, p) : std::optional<IndexPath>(p);
    // The delegate may refuse or name another row. The result is true even then, because it says
    // the touch was handled, not that a row was selected.
    if (!target || !valid(*target)) return true;
    // The old row is deselected and reported before the new one is selected. Choosing the selected
    // row again skips this but still sends didSelectRowAt.
    if (selected_ && *selected_ != *target) {
        IndexPath old = *selected_;
        deselectRow(old, false);
        if (d) d->didDeselectRowAt(*this, old);
    }
    selectRow(target, false, ScrollPosition::none);
    if (d) d->didSelectRowAt(*this, *target);
    return true;
}

void TableView::describe(ElementInfo& info) const {
    info.kind = "table";
    info.listed = true;
    std::int64_t rows = 0;
    // Sums the counts from the last refresh; this const method doesn't ask the data source, so a
    // pending reload isn't reflected yet.
    for (const auto& s : sections_) rows += s.rows;
    info.set("rows", rows);
    if (sections_.size() > 1) info.set("sections", static_cast<std::int64_t>(sections_.size()));
}

}  // namespace platform::ui
