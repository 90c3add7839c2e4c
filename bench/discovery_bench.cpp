// The nearby-partners grid with many partners: scrolling one screen costs the items on that
// screen (only they are realised, from a handful of reused cells, each filled with its privacy
// and presence reads answered on the main queue), whatever the number of partners. And the
// memory the picture cache holds after scrolling through 5,000 partners, each with a picture
// of its own. The anchor is the grid with 100 partners in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "BenchMain.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/discovery/DogCell.hpp"
#include "app/discovery/ZoriZodViewController.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "platform/services/images/WebImage.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Window.hpp"
#include "devbackend/FakeBackend.hpp"
#include "support/Harness.hpp"
#include "support/TestImages.hpp"

using nlohmann::json;
using platform::services::WebImage;
using devbackend::ScriptedReply;

namespace {

// One server, data folder and picture for the whole run; every picture link answers with it.
struct World {
    World() {
        platform::foundation::DataFolder::set(folder.path());
        platform::runtime::setConsoleEcho(false);
        platform::runtime::RunLoop::main().bindToCurrentThread();
        auto png = platform::graphics::encodePNG(testsupport::photoLikeBitmap(120, 120, 4, 7));
        std::string picture(png->begin(), png->end());
        backend.setGetHandler([picture](const std::string&) -> std::optional<ScriptedReply> {
            return ScriptedReply::text(picture, 200, "image/png");
        });
        backend.start();
        backend.useForApplication();
        norvanta::registerScreens();
        norvanta::LoginDefaults().setUserId("42");
    }
    // `pictures`: each partner has a picture link of its own; otherwise none (the placeholder).
    void partners(int count, bool pictures = true) {
        json rows = json::array();
        for (int i = 0; i < count; ++i)
            rows.push_back({{"user_id", std::to_string(100 + i)}, {"Name", "Owner%20" + std::to_string(i)},
                            {"Image", pictures ? backend.hostLink() + "pictures/" + std::to_string(i) + ".png" : ""}, {"age", "30"},
                            {"gender", i % 2 ? "male" : "female"}, {"status", "Offline"}, {"favourite", i % 3 ? "0" : "1"},
                            {"distance", "3.2"}});
        backend.reply("all_users", ScriptedReply::json({{"status", "1"}, {"data", rows}}));
    }
    testsupport::TempFolder folder;
    devbackend::FakeBackend backend;
};

World& world() {
    static World w;
    return w;
}

// The nearby grid, counting what it is asked for: each cell the data source makes or refills.
class CountingGrid : public norvanta::ZoriZodViewController {
public:
    std::size_t asked = 0;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAt(platform::ui::CollectionView& view,
                                                                    platform::ui::IndexPath indexPath) override {
        ++asked;
        return ZoriZodViewController::cellForItemAt(view, indexPath);
    }
};

struct Grid {
    std::shared_ptr<platform::ui::Window> window = std::make_shared<platform::ui::Window>();
    std::shared_ptr<CountingGrid> screen = std::make_shared<CountingGrid>();
    double screenHeight = 0, bottom = 0;
    bool loaded = false;

    explicit Grid(int partners, bool pictures = true) {
        world().partners(partners, pictures);
        window->setRootViewController(platform::ui::NavigationController::withRoot(screen));
        window->makeKeyAndVisible();
        auto& loop = platform::runtime::RunLoop::main();
        loaded = loop.runUntil([&] { return screen->collectionView->numberOfItems(0) == partners; }, 60);
        loop.runUntilIdle();
        auto& grid = *screen->collectionView;
        grid.layoutIfNeeded();
        screenHeight = grid.bounds().height();
        bottom = std::max(0.0, grid.contentSize().height - screenHeight);
    }
    platform::ui::CollectionView& view() { return *screen->collectionView; }

    // Every realised cell lies on the screen (at least partly), and the data source was asked
    // for no more cells than are shown.
    bool onlyVisibleRealised(std::size_t askedBefore) {
        auto& grid = view();
        const double top = grid.contentOffset().y, end = top + screenHeight;
        auto cells = grid.visibleCells();
        for (const auto& cell : cells) {
            const auto frame = cell->frame();
            if (frame.maxY() <= top || frame.minY() >= end) return false;
        }
        return screen->asked - askedBefore <= cells.size();
    }
};

// Scrolling one screen at a time, down to the end and back to the top, every fill's privacy
// and presence read answered before the next screen. With pictures (second argument 1) they
// load meanwhile on their own queue and land on main as they come (the memory cache holds all
// of 100 partners' pictures, not those of 1,000 or more); without, the grid's own cost. The CPU
// time is the main thread's.
void BM_GridScrollOneScreen(benchmark::State& state) {
    world();
    WebImage::clearMemory();
    Grid grid(static_cast<int>(state.range(0)), state.range(1) != 0);
    if (!grid.loaded) return state.SkipWithError("the list did not arrive");
    auto& view = grid.view();
    auto& loop = platform::runtime::RunLoop::main();
    double y = 0;
    std::size_t mostShown = 0;
    for (auto _ : state) {
        y += grid.screenHeight;
        if (y > grid.bottom) y = 0;
        const std::size_t askedBefore = grid.screen->asked;
        view.setContentOffset({0, y});
        view.layoutIfNeeded();
        loop.runUntilIdle();  // the fills' database answers (and pictures that came meanwhile)
        state.PauseTiming();
        const bool onlyVisible = grid.onlyVisibleRealised(askedBefore);
        mostShown = std::max(mostShown, view.visibleCells().size());
        state.ResumeTiming();
        if (!onlyVisible) return state.SkipWithError("cells were realised off the screen");
    }
    // Cells are reused: never more made than two screens hold (the one going, the one coming).
    if (view.cellsCreated() > 2 * mostShown) return state.SkipWithError("cells were made beyond the visible ones");
    state.counters["cells_made"] = static_cast<double>(view.cellsCreated());
    state.counters["items_per_screen"] = static_cast<double>(mostShown);
}
BENCHMARK(BM_GridScrollOneScreen)
    ->ArgsProduct({{100, 1000, 5000}, {0, 1}})
    ->ArgNames({"partners", "pictures"})
    ->Unit(benchmark::kMicrosecond);

// Whether every item on the screen shows its loaded picture (pixels, not the placeholder).
bool picturesShown(platform::ui::CollectionView& view) {
    for (const auto& cell : view.visibleCells()) {
        auto dog = std::dynamic_pointer_cast<norvanta::DogCell>(cell);
        if (!dog || !dog->imgTop->image || !dog->imgTop->image->bitmap()) return false;
    }
    return true;
}

// One pass over all partners, each screen's pictures loaded before the next; then what the
// picture cache holds (its cost limit bounds it).
void BM_GridScrollThroughAllWithPictures(benchmark::State& state) {
    world();
    for (auto _ : state) {
        state.PauseTiming();
        WebImage::clearMemory();
        WebImage::clearDisk();
        Grid grid(static_cast<int>(state.range(0)));
        if (!grid.loaded) return state.SkipWithError("the list did not arrive");
        state.ResumeTiming();
        auto& view = grid.view();
        auto& loop = platform::runtime::RunLoop::main();
        std::size_t screens = 0;
        for (double y = 0; y < grid.bottom + grid.screenHeight; y += grid.screenHeight, ++screens) {
            const std::size_t askedBefore = grid.screen->asked;
            view.setContentOffset({0, std::min(y, grid.bottom)});
            view.layoutIfNeeded();
            if (!loop.runUntil([&] { return picturesShown(view); }, 30))
                return state.SkipWithError("a picture did not arrive");
            if (!grid.onlyVisibleRealised(askedBefore)) return state.SkipWithError("cells were realised off the screen");
        }
        state.counters["screens"] = static_cast<double>(screens);
        state.counters["cache_MB"] = static_cast<double>(WebImage::memoryCost()) / (1 << 20);
        state.counters["cache_limit_MB"] = static_cast<double>(WebImage::kDefaultMemoryLimit) / (1 << 20);
        state.counters["cache_pictures"] = static_cast<double>(WebImage::memoryCount());
        state.counters["cells_made"] = static_cast<double>(view.cellsCreated());
    }
}
BENCHMARK(BM_GridScrollThroughAllWithPictures)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

NORVANTA_BENCHMARK_MAIN();
