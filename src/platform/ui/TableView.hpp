#pragma once
// Tables. Like the platform's, a table asks its data source for the number of sections and
// rows, and for a cell only for rows inside its visible bounds; cells that scroll out go to
// the reuse queue and come back through dequeueReusableCell(identifier). reloadData() only
// marks the table; the next layout pass asks the counts again and re-asks the visible rows.
// So a reload costs the number of sections plus the visible rows, whatever the row count.
//
// Row heights: the delegate's heightForRowAt, asked for the rows being shown; rows not yet
// shown count with the estimate (estimatedRowHeight, else rowHeight), so positions of far rows
// are estimates until they are shown, as with the platform's estimated heights.
// Data source and delegate are held weakly.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/CellReuse.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/ScrollView.hpp"

namespace platform::ui {

class TableView;

class TableViewCell : public View {
public:
    enum class SelectionStyle { none, blue, gray, defaultStyle };
    enum class AccessoryType { none, disclosureIndicator, detailButton, checkmark };

    explicit TableViewCell(std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    // Made on first use, in the content view.
    std::shared_ptr<Label> textLabel();
    std::shared_ptr<Label> detailTextLabel();

    SelectionStyle selectionStyle = SelectionStyle::defaultStyle;
    AccessoryType accessoryType = AccessoryType::none;
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    void describe(ElementInfo& info) const override;

private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    bool selected_ = false;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAt(TableView&, IndexPath indexPath) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Absent: the table's rowHeight.
    virtual std::optional<double> heightForRowAt(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeaderInSection(TableView&, int /*section*/) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int /*section*/) { return nullptr; }
    virtual void willDisplay(TableView&, TableViewCell&, IndexPath) {}
    virtual void didEndDisplaying(TableView&, TableViewCell&, IndexPath) {}
    // Absent: the row is not selected.
    virtual std::optional<IndexPath> willSelectRowAt(TableView&, IndexPath indexPath) { return indexPath; }
    virtual void didSelectRowAt(TableView&, IndexPath) {}
    virtual void didDeselectRowAt(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
public:
    enum class Style { plain, grouped };
    enum class ScrollPosition { none, top, middle, bottom };
    enum class SeparatorStyle { none, singleLine };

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
    std::size_t cellsCreated() const { return reuse_.created(); }

    void layoutSubviews() override;
    void describe(ElementInfo& info) const override;

private:
    struct Section {
        int rows = 0;
        double headerHeight = 0;
        double top = 0;                // header top, in content coordinates
        std::map<int, double> heights;  // rows whose known height is not the estimate
        double extra = 0;               // sum of (known height - estimate)
        std::shared_ptr<View> header;
        double height(double estimate) const { return headerHeight + rows * estimate + extra; }
    };
    double estimate() const;
    void ensureCounts();
    void layoutSections();
    double rowTop(const Section& s, int row) const;
    int rowAt(const Section& s, double y) const;
    double heightOfRow(Section& s, IndexPath indexPath);
    bool valid(IndexPath p);
    void recycle(IndexPath p, const std::shared_ptr<TableViewCell>& cell);

    Style style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    std::shared_ptr<View> headerView_;
    std::shared_ptr<View> footerView_;
    CellReuse<TableViewCell> reuse_;
    bool countsValid_ = false;
    bool reloadVisible_ = true;
    std::vector<Section> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::optional<IndexPath> selected_;
};

}  // namespace platform::ui
