// The nearby-partners grid with many partners: scrolling one screen costs the items on that
// screen (only they are realised, from a handful of reused cells, each filled with its privacy
// and presence reads answered on the main queue), whatever the number of partners. And the
// memory the picture cache holds after scrolling through 5,000 partners, each with a picture
// of its own. The anchor is the grid with 100 partners in the same run.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "app/backend/LoginDefaults.hpp"
#include "app/discovery/ZoriZodViewController.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "platform/services/images/WebImage.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Window.hpp"
#include "support/FakeBackend.hpp"
#include "support/Harness.hpp"
#include "support/TestImages.hpp"

using nlohmann::json;
using platform::services::WebImage;
using testsupport::ScriptedReply;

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
    void partners(int count) {
        json rows = json::array();
        for (int i = 0; i < count; ++i)
            rows.push_back({{"user_id", std::to_string(100 + i)}, {"Name", "Owner%20" + std::to_string(i)},
                            {"Image", backend.hostLink() + "pictures/" + std::to_string(i) + ".png"}, {"age", "30"},
                            {"gender", i % 2 ? "male" : "female"}, {"status", "Offline"}, {"favourite", i % 3 ? "0" : "1"},
                            {"distance", "3.2"}});
        backend.reply("all_users", ScriptedReply::json({{"status", "1"}, {"data", rows}}));
    }
    testsupport::TempFolder folder;
    testsupport::FakeBackend backend;
};

World& world() {
    static World w;
    return w;
}

struct Grid {
    std::shared_ptr<platform::ui::Window> window = std::make_shared<platform::ui::Window>();
    std::shared_ptr<norvanta::ZoriZodViewController> screen = std::make_shared<norvanta::ZoriZodViewController>();
    double screenHeight = 0, bottom = 0;

    explicit Grid(int partners) {
        world().partners(partners);
        window->setRootViewController(platform::ui::NavigationController::withRoot(screen));
        window->makeKeyAndVisible();
        auto& loop = platform::runtime::RunLoop::main();
        loop.runUntil([&] { return screen->collectionView->numberOfItems(0) == partners; }, 60);
        loop.advance(1);
        loop.runUntilIdle();
        auto& grid = *screen->collectionView;
        grid.layoutIfNeeded();
        screenHeight = grid.bounds().height();
        bottom = grid.contentSize().height - screenHeight;
    }
};

void BM_GridScrollOneScreen(benchmark::State& state) {
    world();
    WebImage::clearMemory();
    Grid grid(static_cast<int>(state.range(0)));
    auto& view = *grid.screen->collectionView;
    auto& loop = platform::runtime::RunLoop::main();
    double y = 0;
    for (auto _ : state) {
        y += grid.screenHeight;
        if (y > grid.bottom) y = 0;
        view.setContentOffset({0, y});
        view.layoutIfNeeded();
        loop.runUntilIdle();  // the fills' database answers (and pictures that came meanwhile)
    }
    state.counters["cells"] = static_cast<double>(view.cellsCreated());
    state.counters["items_per_screen"] = static_cast<double>(view.visibleCells().size());
}
BENCHMARK(BM_GridScrollOneScreen)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// One pass over 5,000 partners, each screen's pictures loaded before the next; then what the
// picture cache holds.
void BM_GridScrollThroughAllWithPictures(benchmark::State& state) {
    world();
    for (auto _ : state) {
        state.PauseTiming();
        WebImage::clearMemory();
        WebImage::clearDisk();
        Grid grid(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        auto& view = *grid.screen->collectionView;
        auto& loop = platform::runtime::RunLoop::main();
        for (double y = 0; y <= grid.bottom + grid.screenHeight; y += grid.screenHeight) {
            view.setContentOffset({0, std::min(y, grid.bottom)});
            view.layoutIfNeeded();
            loop.runUntil([&] {
                for (const auto& cell : view.visibleCells())
                    for (const auto& sub : cell->subviews())
                        if (!sub->subviews().empty()) return false;  // a spinner: still loading
                return true;
            }, 30);
        }
        state.counters["cache_MB"] = static_cast<double>(WebImage::memoryCost()) / (1 << 20);
        state.counters["cache_pictures"] = static_cast<double>(WebImage::memoryCount());
        state.counters["cells"] = static_cast<double>(view.cellsCreated());
    }
}
BENCHMARK(BM_GridScrollThroughAllWithPictures)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
