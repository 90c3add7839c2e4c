// Rows that size themselves, long tables of varied rows, and the measuring they rest on:
// wrapped label text, resizable pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/ui/Image.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/RowHeightIndex.hpp"
#include "platform/ui/TableView.hpp"
#include "support/Harness.hpp"

using namespace platform::ui;

namespace {

TEST(RowHeightIndexTest, AgreesWithPlainSumsThroughHeightsResizesAndEstimateChanges) {
    std::mt19937 random(7);
    RowHeightIndex index(40);
    std::vector<double> naive;  // NaN: unknown
    auto height = [&](std::size_t r) { return std::isnan(naive[r]) ? index.estimate() : naive[r]; };
    auto check = [&] {
        ASSERT_EQ(index.rows(), static_cast<int>(naive.size()));
        double sum = 0;
        for (std::size_t r = 0; r < naive.size(); ++r) {
            ASSERT_DOUBLE_EQ(index.top(static_cast<int>(r)), sum) << r;
            double h = height(r);
            if (h > 0) {
                ASSERT_EQ(index.rowAt(sum), static_cast<int>(r)) << r;  // a row's top is in it
                ASSERT_EQ(index.rowAt(sum + h * 0.5), static_cast<int>(r)) << r;
            }
            sum += h;
        }
        ASSERT_DOUBLE_EQ(index.total(), sum);
        if (!naive.empty()) {
            ASSERT_EQ(index.rowAt(sum + 1000), static_cast<int>(naive.size()) - 1);
        }
    };
    auto resize = [&](int n) {
        index.resize(n);
        naive.resize(static_cast<std::size_t>(n), std::nan(""));
    };
    resize(300);
    check();  // nothing measured: no storage, plain multiples
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 80; ++i) {
            int row = static_cast<int>(random() % naive.size());
            double h = static_cast<double>(random() % 200);  // zero heights too
            index.setHeight(row, h);
            naive[static_cast<std::size_t>(row)] = h;
        }
        check();
        // Grow by a few (one at a time, as chat messages come) and by many, shrink, grow again.
        const int sizes[] = {301 + round, 420, 250, 1000};
        resize(sizes[round % 4]);
        check();
        if (round == 3) {
            index.setEstimate(100);
            check();
        }
    }
}

TEST(LabelMeasureTest, WrapsAtBlanksWithinTheWidthAndKeepsToTheLineLimit) {
    struct Case {
        std::string text;
        double width;
        int lines;
        double expectedLines;
        double expectedWidth;
    };
    // systemFont(10): 5 points a character, 12 a line; 50 points hold ten characters.
    const Case cases[] = {
        {"", 50, 0, 1, 0},
        {"short", 50, 0, 1, 25},
        {"two words here", 50, 0, 2, 45},            // "two words" | "here"
        {"abcdefghijklmnopqrstuvwxy", 50, 0, 3, 50},  // one long word breaks inside
        {"line\n\nthree", 50, 0, 3, 25},
        {"a b c d e f g h i j k l m n o p", 50, 2, 2, 45},  // cut at two lines
        {"two words here", 50, 1, 1, 70},             // one line: no wrapping
        {"üüüüü üüüüü", 50, 0, 2, 25},                // characters, not bytes
    };
    for (const auto& c : cases) {
        Label label;
        label.font = Font::systemFont(10);
        label.numberOfLines = c.lines;
        label.setText(c.text);
        Size s = label.sizeThatFits({c.width, 0});
        EXPECT_DOUBLE_EQ(s.height, c.expectedLines * 12) << c.text;
        EXPECT_DOUBLE_EQ(s.width, c.expectedWidth) << c.text;
    }
    Label big;
    big.numberOfLines = 0;
    big.font = Font::systemFont(10);
    big.setText(std::string(100 * 1024, 'x'));
    EXPECT_DOUBLE_EQ(big.sizeThatFits({50, 0}).height, std::ceil(100 * 1024 / 10.0) * 12);
}

TEST(ResizableImageTest, StretchedPictureKeepsItsCornersAndPaintsAsATemplate) {
    Image picture(Size{60, 40});
    auto bubble = picture.resizableImage({17, 21, 17, 21}, Image::ResizingMode::stretch)
                      ->withRenderingMode(Image::RenderingMode::alwaysTemplate);
    EXPECT_TRUE(bubble->isResizable());
    EXPECT_EQ(bubble->resizingMode(), Image::ResizingMode::stretch);
    EXPECT_EQ(bubble->renderingMode(), Image::RenderingMode::alwaysTemplate);
    EXPECT_EQ(picture.renderingMode(), Image::RenderingMode::automatic);  // the original is left alone

    auto slices = bubble->slices({300, 500});
    ASSERT_EQ(slices.size(), 9u);
    // Corners unscaled, in the corners.
    EXPECT_EQ(slices[0].source.size, (Size{21, 17}));
    EXPECT_EQ(slices[0].destination, (Rect{0, 0, 21, 17}));
    EXPECT_EQ(slices[8].destination, (Rect{279, 483, 21, 17}));
    EXPECT_EQ(slices[8].source, (Rect{39, 23, 21, 17}));
    // The middle takes the rest both ways.
    EXPECT_EQ(slices[4].source, (Rect{21, 17, 18, 6}));
    EXPECT_EQ(slices[4].destination, (Rect{21, 17, 258, 466}));
    // Smaller than the caps: the caps share the room.
    auto tiny = bubble->slices({21, 17});
    for (const auto& s : tiny) EXPECT_LE(s.destination.maxX(), 21);
}

// A cell whose one label wraps its text; its height is the text's plus a margin.
class TextCell : public TableViewCell {
public:
    TextCell() {
        label->numberOfLines = 0;
        label->font = Font::systemFont(10);
        contentView()->addSubview(label);
        addSubview(contentView());
    }
    Size sizeThatFits(Size size) const override {
        return {size.width, label->sizeThatFits({size.width - 20, 0}).height + 10};
    }
    std::shared_ptr<Label> label = std::make_shared<Label>();
};

class Texts : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::string> texts;
    int cellRequests = 0;
    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(texts.size()); }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& table, IndexPath p) override {
        ++cellRequests;
        auto cell = std::static_pointer_cast<TextCell>(table.dequeueReusableCell("Text", p));
        cell->label->setText(texts[static_cast<std::size_t>(p.row)]);
        return cell;
    }
};

class SelfSizingTableTest : public testsupport::Harness {
protected:
    void SetUp() override {
        table->rowHeight = TableView::automaticDimension;
        table->estimatedRowHeight = 100;
        table->registerCell("Text", [] { return std::make_shared<TextCell>(); });
        // 120 points wide: 100 for text, twenty characters a line, rows of 22, 34, 46 … points.
        for (int i = 0; i < 10000; ++i) texts->texts.push_back(std::string(static_cast<std::size_t>(1 + i % 57), 'm'));
        table->setDataSource(texts);
        table->setDelegate(texts);
    }
    static double expectedHeight(std::size_t length) { return std::ceil(length / 20.0) * 12 + 10; }
    void expectRowsTile() {
        auto visible = table->indexPathsForVisibleRows();
        ASSERT_FALSE(visible.empty());
        double y = table->cellForRow(visible.front())->frame().minY();
        for (auto p : visible) {
            auto cell = std::static_pointer_cast<TextCell>(table->cellForRow(p));
            EXPECT_DOUBLE_EQ(cell->frame().minY(), y) << p.row;
            EXPECT_DOUBLE_EQ(cell->frame().height(), expectedHeight(cell->label->text().size())) << p.row;
            y = cell->frame().maxY();
        }
        EXPECT_GE(y, table->bounds().maxY());  // the screen is full
    }
    std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect{0, 0, 120, 480});
    std::shared_ptr<Texts> texts = std::make_shared<Texts>();
};

TEST_F(SelfSizingTableTest, RowsTakeTheirCellsHeightsAndOnlyVisibleRowsAreMade) {
    table->layoutIfNeeded();
    expectRowsTile();
    EXPECT_EQ(table->indexPathsForVisibleRows().front().row, 0);
    // Rows of 22 points: 22 rows fill 480 points, each asked and made once.
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 22u);
    EXPECT_EQ(texts->cellRequests, 22);
    EXPECT_EQ(table->cellsCreated(), 22u);
}

TEST_F(SelfSizingTableTest, ScrollingToTheBottomShowsTheLastRowAtTheBottomAndReloadKeepsIt) {
    table->layoutIfNeeded();
    table->scrollToRow({0, 9999}, TableView::ScrollPosition::bottom, false);
    table->layoutIfNeeded();
    auto last = table->cellForRow({0, 9999});
    ASSERT_NE(last, nullptr);
    EXPECT_DOUBLE_EQ(last->frame().maxY(), table->bounds().maxY());
    EXPECT_DOUBLE_EQ(table->contentSize().height, last->frame().maxY());
    expectRowsTile();

    // A reload at the bottom keeps the measured heights: same content height, same rows.
    double height = table->contentSize().height;
    auto before = table->indexPathsForVisibleRows();
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(table->contentSize().height, height);
    EXPECT_EQ(table->indexPathsForVisibleRows(), before);
    expectRowsTile();

    // A new row at the end, then scrolling to it: it lands at the bottom.
    texts->texts.push_back(std::string(100, 'n'));
    table->reloadData();
    table->scrollToRow({0, 10000}, TableView::ScrollPosition::bottom, true);
    table->layoutIfNeeded();
    ASSERT_NE(table->cellForRow({0, 10000}), nullptr);
    EXPECT_DOUBLE_EQ(table->cellForRow({0, 10000})->frame().maxY(), table->bounds().maxY());
    EXPECT_DOUBLE_EQ(table->cellForRow({0, 10000})->frame().height(), expectedHeight(100));
    expectRowsTile();
    EXPECT_LE(table->cellsCreated(), 40u);
}

TEST_F(SelfSizingTableTest, ScrollingScreenByScreenReusesCellsAndTilesTheRows) {
    table->layoutIfNeeded();
    for (int step = 1; step <= 50; ++step) {
        table->setContentOffset({0, step * 480.0});
        table->layoutIfNeeded();
        expectRowsTile();
    }
    EXPECT_LE(table->cellsCreated(), 40u);
}

}  // namespace
