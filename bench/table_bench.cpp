// Reloading a table costs its visible rows, not its row count: the data source is asked for
// the counts and for the cells on screen only, and the cells come from the reuse queue.
#include <benchmark/benchmark.h>

#include "BenchMain.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "platform/ui/TableView.hpp"

using namespace platform::ui;

namespace {

class Rows : public TableViewDataSource {
public:
    explicit Rows(int n) : rows(n) {}
    int rows;
    int numberOfRowsInSection(TableView&, int) override { return rows; }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& table, IndexPath p) override {
        auto cell = table.dequeueReusableCell("Row", p);
        cell->textLabel()->setText("Row " + std::to_string(p.row));
        return cell;
    }
};

std::shared_ptr<TableView> makeTable(const std::shared_ptr<Rows>& rows) {
    platform::runtime::RunLoop::main().bindToCurrentThread();
    auto table = std::make_shared<TableView>(Rect{0, 0, 375, 667});
    table->registerCell("Row", [] { return std::make_shared<TableViewCell>(); });
    table->setDataSource(rows);
    table->layoutIfNeeded();
    return table;
}

void BM_TableReload(benchmark::State& state) {
    auto rows = std::make_shared<Rows>(static_cast<int>(state.range(0)));
    auto table = makeTable(rows);
    table->setContentOffset({0, 44.0 * (state.range(0) / 2)});  // somewhere in the middle
    table->layoutIfNeeded();
    for (auto _ : state) {
        table->reloadData();
        table->layoutIfNeeded();
    }
    state.counters["cells"] = static_cast<double>(table->cellsCreated());
}
BENCHMARK(BM_TableReload)->Arg(1000)->Arg(100000)->Arg(10000000);

void BM_TableScrollOneScreen(benchmark::State& state) {
    auto rows = std::make_shared<Rows>(static_cast<int>(state.range(0)));
    auto table = makeTable(rows);
    double y = 0;
    for (auto _ : state) {
        y += 667;
        if (y > 44.0 * (state.range(0) - 20)) y = 0;
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
    }
    state.counters["cells"] = static_cast<double>(table->cellsCreated());
}
BENCHMARK(BM_TableScrollOneScreen)->Arg(1000)->Arg(100000)->Arg(10000000);

// Rows of varied heights, every one measured: finding the first visible row and placing the
// screen's rows costs the same at every row count (the heights are summed in a tree).
class VariedRows : public Rows, public TableViewDelegate {
public:
    using Rows::Rows;
    std::optional<double> heightForRowAt(TableView&, IndexPath p) override { return 30.0 + (p.row * 37) % 90; }
};

void BM_TableVariedScrollOneScreen(benchmark::State& state) {
    auto rows = std::make_shared<VariedRows>(static_cast<int>(state.range(0)));
    auto table = makeTable(rows);
    table->setDelegate(rows);
    for (int r = 0; r < rows->rows; ++r) table->rectForRow({0, r});  // every height known
    const double bottom = table->contentSize().height - 667;
    double y = 0;
    for (auto _ : state) {
        y += 667;
        if (y > bottom) y = 0;
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
    }
    state.counters["cells"] = static_cast<double>(table->cellsCreated());
}
BENCHMARK(BM_TableVariedScrollOneScreen)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

NORVANTA_BENCHMARK_MAIN();
