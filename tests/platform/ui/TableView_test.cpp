/*
 * Checks that a table and a collection build cells just for what shows, reuse them while
 * scrolling, and place them by row height or flow layout. Tests set numbers on a stub that serves
 * as data source and delegate, lay the view out, then read back frames, visible cells and request
 * counts. A table that is already laid out learns of a new row count through reloadData. The last
 * test checks that the text rendering lists rows in row order.
 */
#include <gtest/gtest.h>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/CollectionView.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TextScreen.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"

using namespace platform::ui;

namespace {

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    int rows = 100000;
    int cellRequests = 0;
    int countRequests = 0;
    std::map<int, double> heights;
    std::vector<IndexPath> selected;
    int numberOfRowsInSection(TableView&, int) override {
        ++countRequests;
        return rows;
    }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& table, IndexPath p) override {
        ++cellRequests;
        auto cell = table.dequeueReusableCell("Row", p);
        cell->textLabel()->setText("Row " + std::to_string(p.row));
        return cell;
    }
    // Rows missing from the map answer nullopt and get the 44-point default, so a test lists just
    // the rows that differ.
    std::optional<double> heightForRowAt(TableView&, IndexPath p) override {
        if (auto it = heights.find(p.row); it != heights.end()) return it->second;
        return std::nullopt;
    }
    void didSelectRowAt(TableView&, IndexPath p) override { selected.push_back(p); }
};

class TableViewTest : public testsupport::Harness {
protected:
    void SetUp() override {
        table->registerCell("Row", [] { return std::make_shared<TableViewCell>(); });
        table->setDataSource(rows);
        table->setDelegate(rows);
    }
    std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect{0, 0, 375, 440});
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

TEST_F(TableViewTest, AHundredThousandRowsRealiseOnlyTheVisibleCellsAndReuseThem) {
    table->layoutIfNeeded();
    EXPECT_EQ(table->visibleCells().size(), 10u);  // 440 / 44
    EXPECT_EQ(rows->cellRequests, 10);
    EXPECT_DOUBLE_EQ(table->contentSize().height, 100000 * 44.0);

    // The view now spans 22 to 462: row 0 shows its lower half, and row 10, from 440 to 484, its
    // upper half.
    table->setContentOffset({0, 22});  // half a row down: eleven rows show
    table->layoutIfNeeded();
    EXPECT_EQ(table->visibleCells().size(), 11u);

    // Each step moves 220 points, five rows, so half of the ten visible cells leave and can serve
    // the rows coming in. Step 200 ends at 44,000 points, and 44,000 / 44 makes row 1000 the first
    // one visible.
    for (int step = 1; step <= 200; ++step) {
        table->setContentOffset({0, step * 220.0});
        table->layoutIfNeeded();
    }
    EXPECT_LE(table->cellsCreated(), 12u);  // scrolling 2,000 rows made no new cells
    auto visible = table->indexPathsForVisibleRows();
    EXPECT_EQ(visible.front().row, 1000);
    EXPECT_EQ(table->cellForRow({0, 1000})->textLabel()->text(), "Row 1000");
    EXPECT_EQ(table->cellForRow({0, 5}), nullptr);

    int before = rows->cellRequests;
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_EQ(rows->cellRequests - before, 10);  // a reload asks the visible rows again, no more
    EXPECT_LE(table->cellsCreated(), 12u);
}

TEST_F(TableViewTest, KnownRowHeightsPlaceTheRowsBelowThem) {
    // Row 1 spans 44 to 144, row 2 ends at 188 and row 3 at 198, where row 4 begins. The content
    // grows by 100 - 44 = 56 and shrinks by 44 - 10 = 34.
    rows->heights = {{1, 100}, {3, 10}};
    table->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(table->cellForRow({0, 2})->frame().minY(), 144);
    EXPECT_DOUBLE_EQ(table->cellForRow({0, 4})->frame().minY(), 198);
    EXPECT_DOUBLE_EQ(table->contentSize().height, 100000 * 44.0 + 56 - 34);
    // Row 1 ends at 144, above the offset of 150, so row 2 (144 to 188) is the first to show.
    table->setContentOffset({0, 150});
    table->layoutIfNeeded();
    EXPECT_EQ(table->indexPathsForVisibleRows().front().row, 2);
}

TEST_F(TableViewTest, ReloadWithFewerRowsDropsCellsThatNoLongerExist) {
    table->layoutIfNeeded();
    // No layoutIfNeeded follows the reloads here: the visible cells must match the new count as
    // soon as they are asked for.
    rows->rows = 2;
    table->reloadData();
    EXPECT_EQ(table->visibleCells().size(), 2u);
    EXPECT_DOUBLE_EQ(table->contentSize().height, 88);
    rows->rows = 0;
    table->reloadData();
    EXPECT_TRUE(table->visibleCells().empty());
}

TEST_F(TableViewTest, UserSelectionTellsTheDelegateAndMarksTheCell) {
    auto window = std::make_shared<Window>();
    window->addSubview(table);
    window->makeKeyAndVisible();
    EXPECT_TRUE(table->userSelectRow({0, 3}));
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 3}}));
    EXPECT_TRUE(table->cellForRow({0, 3})->isSelected());
    EXPECT_FALSE(table->userSelectRow({0, 100000}));
    table->allowsSelection = false;
    EXPECT_FALSE(table->userSelectRow({0, 4}));
}

TEST_F(TableViewTest, DequeuingAnUnregisteredIdentifierIsNoCrash) {
    platform::runtime::LogCapture log;
    // Without an index path the caller gets null and must check for it; with one it gets a usable
    // cell, and the log names the missing identifier.
    EXPECT_EQ(table->dequeueReusableCell("Nope"), nullptr);
    auto cell = table->dequeueReusableCell("Nope", {0, 0});
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(log.contains("unable to dequeue a cell with identifier Nope"));
}

class Items : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    int count = 1000;
    int numberOfItemsInSection(CollectionView&, int) override { return count; }
    std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView& cv, IndexPath p) override {
        return cv.dequeueReusableCell("Item", p);
    }
};

TEST_F(TableViewTest, FlowLayoutSpreadsFullRowsAndTheCollectionRealisesWhatShows) {
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->itemSize = {100, 100};
    layout->sectionInset = {0, 10, 0, 10};
    auto cv = std::make_shared<CollectionView>(Rect{0, 0, 375, 300}, layout);
    auto items = std::make_shared<Items>();
    cv->registerCell("Item", [] { return std::make_shared<CollectionViewCell>(); });
    cv->setDataSource(items);
    cv->layoutIfNeeded();
    // 355 points hold three items; the spare 55 points go between them.
    EXPECT_DOUBLE_EQ(cv->cellForItem({0, 0})->frame().minX(), 10);
    // 375 - 10 - 10 leaves 355 points, three items take 300, and 55 / 2 gives gaps of 27.5: the
    // second item starts at 10 + 100 + 27.5.
    EXPECT_DOUBLE_EQ(cv->cellForItem({0, 1})->frame().minX(), 137.5);
    EXPECT_DOUBLE_EQ(cv->cellForItem({0, 2})->frame().minX(), 265);
    EXPECT_DOUBLE_EQ(cv->cellForItem({0, 3})->frame().minY(), 110);
    // The third line runs from 220 to 320, so it is cut off at 300 but still counts: three lines
    // of three.
    EXPECT_EQ(cv->visibleCells().size(), 9u);  // rows at 0, 110, 220
    cv->setContentOffset({0, 110 * 300});
    cv->layoutIfNeeded();
    EXPECT_EQ(cv->indexPathsForVisibleItems().front().row, 900);
    EXPECT_LE(cv->cellsCreated(), 12u);
}

}  // namespace

TEST_F(TableViewTest, TheTextScreenListsRowsTopToBottomWhateverOrderTheCellsWereReusedIn) {
    auto window = std::make_shared<Window>();
    window->addSubview(table);
    window->makeKeyAndVisible();
    table->accessibilityIdentifier = "tableView";
    rows->rows = 4;
    // A reload hands the cells out again from the reuse queue's end: row 0 gets the cell made
    // last, which stands last among the table's subviews.
    table->layoutIfNeeded();
    table->reloadData();
    table->layoutIfNeeded();
    std::vector<std::string> listed;
    for (const auto& element : TextScreen::snapshot(*window).elements)
        if (element.id.rfind("tableView[", 0) == 0 && element.id.find("].") == std::string::npos)
            listed.push_back(element.id + " " + element.info.text.value_or(""));
    EXPECT_EQ(listed, (std::vector<std::string>{"tableView[0] Row 0", "tableView[1] Row 1", "tableView[2] Row 2",
                                                "tableView[3] Row 3"}));
    std::string text = TextScreen::render(*window, TextScreen::Format::text);
    EXPECT_LT(text.find("[tableView]"), text.find("[tableView[0]]")) << "the rows follow their table";
}
