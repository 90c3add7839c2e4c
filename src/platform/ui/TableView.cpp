#include "platform/ui/TableView.hpp"

#include <algorithm>
#include <cmath>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/MainThread.hpp"

namespace platform::ui {

// --- cell ---------------------------------------------------------------------------------

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = std::make_shared<View>(bounds());
}

std::shared_ptr<Label> TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>(Rect{15, 0, bounds().width() - 30, bounds().height()});
        if (!contentView_->superview()) addSubview(contentView_);
        contentView_->addSubview(textLabel_);
    }
    return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<Label>(Rect{15, bounds().height() / 2, bounds().width() - 30, 20});
        if (!contentView_->superview()) addSubview(contentView_);
        contentView_->addSubview(detailTextLabel_);
    }
    return detailTextLabel_;
}

void TableViewCell::setSelected(bool selected, bool) { selected_ = selected; }

void TableViewCell::layoutSubviews() {
    if (!contentView_->superview()) insertSubview(contentView_, 0);
    contentView_->setFrame(bounds());
    View::layoutSubviews();
}

void TableViewCell::describe(ElementInfo& info) const {
    info.kind = "cell";
    info.listed = true;
    if (textLabel_ && !textLabel_->text().empty()) info.text = textLabel_->text();
    if (selected_) info.set("selected", true);
}

// --- table --------------------------------------------------------------------------------

TableView::TableView(Rect frame, Style style) : ScrollView(frame), style_(style) {}

void TableView::setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
    delegate_ = delegate;
    setScrollDelegate(delegate);
    reloadData();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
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
    reuse_.registerFactory(identifier, std::move(factory));
}

void TableView::registerNib(const std::shared_ptr<Nib>& nib, const std::string& identifier) {
    reuse_.registerNib(nib, identifier);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    NV_UI_ASSERT_MAIN();
    return reuse_.dequeue(identifier);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier, IndexPath) {
    if (auto cell = dequeueReusableCell(identifier)) return cell;
    runtime::consoleLog("unable to dequeue a cell with identifier ", identifier);
    return std::make_shared<TableViewCell>(identifier);
}

void TableView::reloadData() {
    countsValid_ = false;
    reloadVisible_ = true;
    setNeedsLayout();
}

void TableView::reloadRows(const std::vector<IndexPath>&) {
    reloadVisible_ = true;
    setNeedsLayout();
}

double TableView::estimate() const {
    double e = estimatedRowHeight > 0 ? estimatedRowHeight : rowHeight;
    return e > 0 ? e : 1;
}

void TableView::ensureCounts() {
    if (countsValid_) return;
    countsValid_ = true;
    for (auto& s : sections_)
        if (s.header) s.header->removeFromSuperview();
    sections_.clear();
    auto ds = dataSource();
    if (!ds) return;
    auto d = delegate();
    int count = std::max(0, ds->numberOfSections(*this));
    sections_.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto& s = sections_[static_cast<std::size_t>(i)];
        s.rows = std::max(0, ds->numberOfRowsInSection(*this, i));
        std::optional<double> h = d ? d->heightForHeaderInSection(*this, i) : std::nullopt;
        s.headerHeight = std::max(0.0, h.value_or(sectionHeaderHeight));
    }
    layoutSections();
}

void TableView::layoutSections() {
    double top = headerView_ ? headerView_->frame().height() : 0;
    for (auto& s : sections_) {
        s.top = top;
        top += s.height(estimate());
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

double TableView::rowTop(const Section& s, int row) const {
    double y = row * estimate();
    for (const auto& [r, h] : s.heights) {
        if (r >= row) break;
        y += h - estimate();
    }
    return y;
}

int TableView::rowAt(const Section& s, double y) const {
    double est = estimate();
    double base = 0;
    int first = 0;  // rows first.. are uniform from `base` until the next known height
    for (const auto& [r, h] : s.heights) {
        double spanEnd = base + (r - first) * est;
        if (y < spanEnd) return first + static_cast<int>(std::floor((y - base) / est));
        base = spanEnd;
        if (y < base + h) return r;
        base += h;
        first = r + 1;
    }
    int row = first + static_cast<int>(std::floor((y - base) / est));
    return std::clamp(row, 0, std::max(0, s.rows - 1));
}

double TableView::heightOfRow(Section& s, IndexPath p) {
    double h = rowHeight;
    if (auto d = delegate())
        if (auto asked = d->heightForRowAt(*this, p); asked && *asked >= 0) h = *asked;
    double est = estimate();
    if (auto it = s.heights.find(p.row); it != s.heights.end()) {
        s.extra -= it->second - est;
        s.heights.erase(it);
    }
    if (h != est) {
        s.heights[p.row] = h;
        s.extra += h - est;
    }
    return h;
}

void TableView::recycle(IndexPath p, const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    if (auto d = delegate()) d->didEndDisplaying(*this, *cell, p);
    reuse_.enqueue(cell);
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    auto self = shared_from_this();
    ensureCounts();
    if (reloadVisible_) {
        reloadVisible_ = false;
        auto old = std::move(visible_);
        visible_.clear();
        for (auto& [p, cell] : old) recycle(p, cell);
    }
    const double width = bounds().width();
    const double y0 = bounds().minY();
    const double y1 = bounds().maxY();
    if (headerView_) {
        headerView_->setFrame({0, 0, width, headerView_->frame().height()});
        if (headerView_->superview().get() != this) addSubview(headerView_);
    }

    // Which rows show, and where (this asks the heights of exactly those rows).
    std::vector<std::pair<IndexPath, Rect>> shown;
    double top = headerView_ ? headerView_->frame().height() : 0;
    auto d = delegate();
    for (std::size_t si = 0; si < sections_.size(); ++si) {
        Section& s = sections_[si];
        s.top = top;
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
        if (s.rows > 0 && rowsTop < y1 && s.top + s.height(estimate()) > y0) {
            int r = y0 > rowsTop ? rowAt(s, y0 - rowsTop) : 0;
            double y = rowsTop + rowTop(s, r);
            while (r < s.rows && y < y1) {
                IndexPath p{static_cast<int>(si), r};
                double h = heightOfRow(s, p);
                if (y + h > y0) shown.emplace_back(p, Rect{0, y, width, h});
                y += h;
                ++r;
            }
        }
        top = s.top + s.height(estimate());
    }
    double footer = footerView_ ? footerView_->frame().height() : 0;
    if (footerView_) {
        footerView_->setFrame({0, top, width, footer});
        if (footerView_->superview().get() != this) addSubview(footerView_);
    }
    setContentSize({width, top + footer});

    // Rows that left go to the queue first, so the new rows can reuse their cells.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> next;
    for (auto& [p, frame] : shown) {
        if (auto it = visible_.find(p); it != visible_.end()) {
            next[p] = std::move(it->second);
            visible_.erase(it);
        }
    }
    for (auto& [p, cell] : visible_) recycle(p, cell);
    visible_.clear();
    auto ds = dataSource();
    for (auto& [p, frame] : shown) {
        auto& cell = next[p];
        bool fresh = !cell;
        if (fresh) {
            cell = ds ? ds->cellForRowAt(*this, p) : nullptr;
            if (!cell) {
                runtime::consoleLog("Table data source gave no cell for row ", std::to_string(p.row));
                cell = std::make_shared<TableViewCell>();
            }
        }
        cell->setFrame(frame);
        if (fresh) {
            insertSubview(cell, 0);
            cell->setSelected(selected_ == p);
            if (d) d->willDisplay(*this, *cell, p);
        }
    }
    visible_ = std::move(next);
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath p) {
    layoutIfNeeded();
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [p, cell] : visible_) out.push_back(p);
    return out;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [p, cell] : visible_) out.push_back(cell);
    return out;
}

std::optional<IndexPath> TableView::indexPath(const TableViewCell& cell) const {
    for (const auto& [p, c] : visible_)
        if (c.get() == &cell) return p;
    return std::nullopt;
}

Rect TableView::rectForRow(IndexPath p) {
    if (!valid(p)) return {};
    layoutSections();
    Section& s = sections_[static_cast<std::size_t>(p.section)];
    double h = heightOfRow(s, p);
    return {0, s.top + s.headerHeight + rowTop(s, p.row), bounds().width(), h};
}

void TableView::scrollToRow(IndexPath p, ScrollPosition position, bool animated) {
    NV_UI_ASSERT_MAIN();
    if (!valid(p)) return;
    Rect r = rectForRow(p);
    layoutSections();
    double height = bounds().height();
    double y = contentOffset().y;
    switch (position) {
        case ScrollPosition::top: y = r.minY(); break;
        case ScrollPosition::middle: y = r.midY() - height / 2; break;
        case ScrollPosition::bottom: y = r.maxY() - height; break;
        case ScrollPosition::none:
            if (r.minY() < y) y = r.minY();
            else if (r.maxY() > y + height) y = r.maxY() - height;
            break;
    }
    y = std::clamp(y, -contentInset.top, std::max(-contentInset.top, maximumContentOffset().y));
    setContentOffset({contentOffset().x, y}, animated);
}

void TableView::selectRow(std::optional<IndexPath> p, bool animated, ScrollPosition position) {
    NV_UI_ASSERT_MAIN();
    if (p && !valid(*p)) return;
    if (selected_)
        if (auto it = visible_.find(*selected_); it != visible_.end()) it->second->setSelected(false, animated);
    selected_ = p;
    if (!p) return;
    if (auto it = visible_.find(*p); it != visible_.end()) it->second->setSelected(true, animated);
    if (position != ScrollPosition::none) scrollToRow(*p, position, animated);
}

void TableView::deselectRow(IndexPath p, bool animated) {
    if (selected_ != p) return;
    if (auto it = visible_.find(p); it != visible_.end()) it->second->setSelected(false, animated);
    selected_.reset();
}

bool TableView::userSelectRow(IndexPath p) {
    NV_UI_ASSERT_MAIN();
    if (!allowsSelection || !valid(p)) return false;
    auto self = shared_from_this();
    auto d = delegate();
    std::optional<IndexPath> target = d ? d->willSelectRowAt(*this, p) : std::optional<IndexPath>(p);
    if (!target || !valid(*target)) return true;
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
    for (const auto& s : sections_) rows += s.rows;
    info.set("rows", rows);
    if (sections_.size() > 1) info.set("sections", static_cast<std::int64_t>(sections_.size()));
}

}  // namespace platform::ui
