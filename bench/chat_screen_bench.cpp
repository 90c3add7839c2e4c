// The chat screen with long conversations of mixed message lengths, as a user meets it:
// - open: a chat holding N messages is shown; every stored message arrives, the table reloads
//   and scrolls to the bottom each time, and only the bubbles on screen are made;
// - scroll: one screen up (and back to the bottom when the top is reached);
// - append: the partner writes one more message; it arrives, the table reloads and scrolls.
// Costs are per message for open and per action for the other two, so flat numbers across N
// mean the screen does not slow down with the length of the chat. "bytes_per_message" is the
// heap the open chat holds per message (screen, data manager and messages together).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <nlohmann/json.hpp>

#include "BenchMain.hpp"
#include "app/backend/User.hpp"
#include "app/chat/ChatViewController.hpp"
#include "app/realtime/ChatDataManager.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "platform/database/Database.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"

namespace {

using nlohmann::json;
using norvanta::ChatViewController;
using platform::database::Database;
using platform::runtime::RunLoop;
using namespace platform::ui;

struct Setup {
    testsupport::TempFolder folder;
    int nextUser = 5000;
    Setup() {
        platform::runtime::setConsoleEcho(false);
        platform::foundation::DataFolder::set(folder.path());
        RunLoop::main().bindToCurrentThread();
        norvanta::registerScreens();
    }
};

Setup& setup() {
    static Setup value;
    return value;
}

// A conversation of `count` messages between a new pair, the signed-in user writing every
// third one; texts from a few words to several lines.
std::pair<std::string, std::string> conversation(std::int64_t count) {
    auto& s = setup();
    const std::string me = std::to_string(s.nextUser++), partner = std::to_string(s.nextUser++);
    platform::foundation::UserDefaults::standard().set("userId", me);
    auto messages = Database::database().reference("Norvanta_Chat").child(me + "_" + partner).child("Messages");
    for (std::int64_t i = 0; i < count; ++i) {
        const bool mine = i % 3 == 0;
        std::string text;
        for (std::int64_t w = 0; w < 1 + (i * 37) % 60; ++w) text += "word ";
        messages.childByAutoId().setValue(json{{"user_id", mine ? me : partner}, {"receiverId", mine ? partner : me},
                                               {"message", text}, {"message_type", "text"}, {"image_pos", 0},
                                               {"timestamp", 1.7e12 + static_cast<double>(i) * 1000}, {"file_url", ""},
                                               {"isSent", false}});
    }
    RunLoop::main().runUntilIdle();
    return {me, partner};
}

struct OpenChat {
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<ChatViewController> chat = std::make_shared<ChatViewController>();
    OpenChat(const std::string& partner) {
        auto user = std::make_shared<norvanta::User>();
        user->userId = partner;
        chat->userProfile = user;
        chat->userProfileExist = true;
        window->setRootViewController(NavigationController::withRoot(chat));
        window->makeKeyAndVisible();
    }
    void settle() {
        RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        chat->tablview->layoutIfNeeded();
    }
};

std::size_t heapInUse() { return mallinfo2().uordblks; }

void BM_ChatScreenOpen(benchmark::State& state) {
    const auto n = state.range(0);
    auto [me, partner] = conversation(n);
    double cells = 0, visible = 0, bytes = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        OpenChat open(partner);
        open.settle();
        if (open.chat->tablview->numberOfRows(0) != n) state.SkipWithError("not every message arrived");
        state.PauseTiming();
        bytes = static_cast<double>(heapInUse() - before) / static_cast<double>(n);
        cells = static_cast<double>(open.chat->tablview->cellsCreated());
        visible = static_cast<double>(open.chat->tablview->indexPathsForVisibleRows().size());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["cells_made"] = cells;
    state.counters["rows_visible"] = visible;
    state.counters["bytes_per_message"] = bytes;
    state.counters["us_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations() * n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChatScreenOpen)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ChatScreenScroll(benchmark::State& state) {
    auto [me, partner] = conversation(state.range(0));
    OpenChat open(partner);
    open.settle();
    auto& table = *open.chat->tablview;
    const double screen = table.bounds().height();
    for (auto _ : state) {
        double y = table.contentOffset().y - screen;
        if (y < 0) y = table.contentSize().height - screen;
        table.setContentOffset({0, y});
        table.layoutIfNeeded();
    }
    state.counters["cells_made"] = static_cast<double>(table.cellsCreated());
}
BENCHMARK(BM_ChatScreenScroll)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ChatScreenAppend(benchmark::State& state) {
    auto [me, partner] = conversation(state.range(0));
    OpenChat open(partner);
    open.settle();
    auto messages = Database::database().reference("Norvanta_Chat").child(me + "_" + partner).child("Messages");
    std::int64_t i = 0;
    for (auto _ : state) {
        messages.childByAutoId().setValue(json{{"user_id", partner}, {"receiverId", me},
                                               {"message", "one more " + std::to_string(i++)}, {"message_type", "text"},
                                               {"timestamp", 1.8e12}, {"file_url", ""}});
        open.settle();
    }
    if (open.chat->tablview->numberOfRows(0) != state.range(0) + i) state.SkipWithError("a message went missing");
    state.counters["cells_made"] = static_cast<double>(open.chat->tablview->cellsCreated());
}
BENCHMARK(BM_ChatScreenAppend)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

NORVANTA_BENCHMARK_MAIN();
