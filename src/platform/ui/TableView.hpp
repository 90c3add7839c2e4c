#pragma once
// Tables. Like the platform's, a table asks its data source for the number of sections and
// rows, and for a cell only for rows inside its visible bounds; cells that scroll out go to
// the reuse queue and come back through dequeueReusableCell(identifier). reloadData() only
// marks the table; the next layout pass asks the counts again and re-asks the visible rows.
// So a reload costs the number of sections plus the visible rows, whatever the row count.
//
// Row heights: the delegate's heightForRowAt, else rowHeight; with rowHeight
// automaticDimension each cell is measured as it is made (TableViewCell::sizeThatFits). Rows
// not measured yet count with the estimate (estimatedRowHeight, else rowHeight, else 44).
// Measured heights are kept across reloads (a row is measured again when it shows again), so
// the content height and the rows on screen stay put when a long table of varied rows is
// reloaded; positions are found in logarithmic time (RowHeightIndex). scrollToRow measures
// the rows that will fill the screen around the target first, so the target lands exactly.
// Data source and delegate are held weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/RowHeightIndex.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "platform/ui/TableViewDataSource.hpp"
#include "platform/ui/TableViewDelegate.hpp"
#include "platform/ui/VisibleCells.hpp"

namespace platform::ui {

class Nib;

class TableView : public ScrollView {
public:
    enum class Style { plain, grouped };
    enum class ScrollPosition { none, top, middle, bottom };
    enum class SeparatorStyle { none, singleLine };
    // rowHeight: each row as high as its cell's content.
    static constexpr double automaticDimension = -1;

    explicit TableView(Rect frame = {}, Style style = Style::plain);

    void setDataSource(const std::shared_ptr<TableViewDataSource>& dataSource);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(const std::shared_ptr<TableViewDelegate>& delegate);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

    Style style() const { return style_; }
    double rowHeight = 44;
    double estimatedRowHeight = 0;
    double sectionHeaderHeight = 0;
    bool allowsSelection = true;
    SeparatorStyle separatorStyle = SeparatorStyle::singleLine;
    void setTableHeaderView(std::shared_ptr<View> view);
    void setTableFooterView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableHeaderView() const { return headerView_; }
    const std::shared_ptr<View>& tableFooterView() const { return footerView_; }

    // Cells by reuse identifier: a factory, or a nib whose view is a cell.
    void registerCell(const std::string& identifier, std::function<std::shared_ptr<TableViewCell>()> factory);
    void registerNib(const std::shared_ptr<Nib>& nib, const std::string& identifier);
    // A queued cell, or a new one from the registration; none when neither exists.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    // Always a cell: with nothing registered, a plain cell (and a log line) in place of the
    // platform's exception.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier, IndexPath indexPath);

    void reloadData();
    void reloadRows(const std::vector<IndexPath>& rows);
    void insertRows(const std::vector<IndexPath>&) { reloadData(); }
    void deleteRows(const std::vector<IndexPath>&) { reloadData(); }
    void beginUpdates() {}
    void endUpdates() { reloadData(); }

    int numberOfSections();
    int numberOfRows(int section);
    // Visible rows only (laid out first).
    std::shared_ptr<TableViewCell> cellForRow(IndexPath indexPath);
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::optional<IndexPath> indexPath(const TableViewCell& cell) const;
    Rect rectForRow(IndexPath indexPath);

    void scrollToRow(IndexPath indexPath, ScrollPosition position, bool animated);
    void selectRow(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position);
    void deselectRow(IndexPath indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // What a user's tap on a row does: willSelect, select, didSelect. False when the row
    // does not exist or selection is off.
    bool userSelectRow(IndexPath indexPath);

    // Cells the table has made so far (not dequeued again from its queue).
    std::size_t cellsCreated() const { return cells_.reuse().created(); }

    void layoutSubviews() override;
    void describe(ElementInfo& info) const override;

private:
    struct Section {
        int rows = 0;
        double headerHeight = 0;
        double top = 0;  // header top, in content coordinates
        RowHeightIndex heights;
        std::shared_ptr<View> header;
        double height() const { return headerHeight + heights.total(); }
    };
    double estimate() const;
    void ensureCounts();
    void layoutSections();
    // The height of a row from the delegate or rowHeight; absent when the cell decides.
    std::optional<double> fixedHeight(IndexPath p);
    // Measures the row (its visible cell, or one made and queued again) when the cell decides.
    double measure(IndexPath p);
    double remember(Section& s, int row, double h);
    std::shared_ptr<TableViewCell> makeCell(IndexPath p);
    bool valid(IndexPath p);

    Style style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    std::shared_ptr<View> headerView_;
    std::shared_ptr<View> footerView_;
    VisibleCells<TableViewCell> cells_;
    bool countsValid_ = false;
    bool reloadVisible_ = true;
    std::vector<Section> sections_;
    std::optional<IndexPath> selected_;
};

}  // namespace platform::ui
