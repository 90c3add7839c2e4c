// The chat screen with long conversations of mixed message lengths, as a user meets it, each
// action in turn with an anchor that does the same without the screen (InterleavedSides.hpp:
// pairs with the order swapped every pair, the ratio the median of the pair-by-pair ratios with
// the lowest and highest pair, main's CPU time beside it, and the load):
// - open: a chat holding N messages is shown; every stored message arrives, the table reloads
//   and scrolls to the bottom each time, and only the bubbles on screen are made. Anchor: the
//   same messages delivered to a plain child-added observer on main (the database alone).
//   Per message.
// - scroll: one screen up (and back to the bottom when the top is reached). Anchor: the same
//   texts in the toolkit's plain self-sizing table of the same size, one label per row.
// - append: the partner writes one more message; it arrives, the table reloads and scrolls.
//   Anchor: the same write reaching a plain observer.
// Costs are per message for open and per action for the other two, so flat numbers across N
// mean the screen does not slow down with the length of the chat. "bytes_per_message" is the
// heap the open chat holds per message (screen, data manager and messages together). This is
// the in-process database; `--busy N` keeps N cores busy (BenchMain.hpp).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <nlohmann/json.hpp>

#include "BenchMain.hpp"
#include "InterleavedSides.hpp"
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
#include "platform/ui/TableView.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"
#include "BenchProcess.hpp"

namespace {

using benchsupport::Side;
using nlohmann::json;
using norvanta::ChatViewController;
using platform::database::Database;
using platform::database::DatabaseReference;
using platform::database::DataEventType;
using platform::runtime::RunLoop;
using namespace platform::ui;

struct Setup : benchsupport::BenchProcess {
    int nextUser = 5000;
    Setup() { norvanta::registerScreens(); }
};

Setup& setup() {
    static Setup value;
    return value;
}

// The text of a conversation's message `i`: from a few words to several lines.
std::string messageText(std::int64_t i) {
    std::string text;
    for (std::int64_t w = 0; w < 1 + (i * 37) % 60; ++w) text += "word ";
    return text;
}

json message(const std::string& from, const std::string& to, const std::string& text, double timestamp) {
    return json{{"user_id", from}, {"receiverId", to},    {"message", text}, {"message_type", "text"},
                {"image_pos", 0},  {"timestamp", timestamp}, {"file_url", ""}, {"isSent", false}};
}

// A conversation of `count` messages between a new pair, the signed-in user writing every
// third one.
struct Conversation {
    std::string me, partner;
    DatabaseReference messages() const {
        return Database::database().reference("Norvanta_Chat").child(me + "_" + partner).child("Messages");
    }
};

Conversation conversation(std::int64_t count) {
    auto& s = setup();
    Conversation c{std::to_string(s.nextUser++), std::to_string(s.nextUser++)};
    platform::foundation::UserDefaults::standard().set("userId", c.me);
    auto messages = c.messages();
    for (std::int64_t i = 0; i < count; ++i) {
        const bool mine = i % 3 == 0;
        messages.childByAutoId().setValue(message(mine ? c.me : c.partner, mine ? c.partner : c.me, messageText(i),
                                                  1.7e12 + static_cast<double>(i) * 1000));
    }
    RunLoop::main().runUntilIdle();
    return c;
}

struct OpenChat {
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<ChatViewController> chat = std::make_shared<ChatViewController>();
    explicit OpenChat(const Conversation& c) {
        platform::foundation::UserDefaults::standard().set("userId", c.me);
        auto user = std::make_shared<norvanta::User>();
        user->userId = c.partner;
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

// The database alone: a plain child-added observer on main collecting what arrives.
struct PlainObserver {
    explicit PlainObserver(const DatabaseReference& at) {
        handle = at.observe(DataEventType::childAdded, [this](const platform::database::DataSnapshot& s) {
            received.push_back(s);
        });
    }
    std::vector<platform::database::DataSnapshot> received;
    platform::database::DatabaseHandle handle;
};

std::size_t heapInUse() { return mallinfo2().uordblks; }

Side mainSide(std::function<bool()> work) { return Side(std::move(work), benchsupport::threadCpuSeconds); }

void BM_ChatScreenOpen(benchmark::State& state) {
    const auto n = state.range(0);
    const auto c = conversation(n);
    double cells = 0, visible = 0, bytes = 0;
    {
        const std::size_t before = heapInUse();
        OpenChat open(c);
        open.settle();
        bytes = static_cast<double>(heapInUse() - before) / static_cast<double>(n);
        cells = static_cast<double>(open.chat->tablview->cellsCreated());
        visible = static_cast<double>(open.chat->tablview->indexPathsForVisibleRows().size());
    }
    RunLoop::main().runUntilIdle();
    Side ours = mainSide([&] {
        OpenChat open(c);
        open.settle();
        return open.chat->tablview->numberOfRows(0) == n;
    });
    Side anchor = mainSide([&] {
        PlainObserver observer(c.messages());
        RunLoop::main().runUntilIdle();
        return static_cast<std::int64_t>(observer.received.size()) == n;
    });
    if (!benchsupport::interleave(state, ours, anchor)) return;
    benchsupport::report(state, ours, anchor, 1e6 / static_cast<double>(n), "us_per_message");
    state.counters["cells_made"] = cells;
    state.counters["rows_visible"] = visible;
    state.counters["bytes_per_message"] = bytes;
}
BENCHMARK(BM_ChatScreenOpen)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The anchor's rows: one wrapping label each, sized by the toolkit.
class PlainTextCell : public TableViewCell {
public:
    PlainTextCell() : TableViewCell("Plain") {
        label->numberOfLines = 0;
        contentView()->addSubview(label);
    }
    Size sizeThatFits(Size size) const override {
        return {size.width, label->sizeThatFits({size.width - 32, 0}).height + 16};
    }
    void layoutSubviews() override {
        TableViewCell::layoutSubviews();
        label->setFrame({16, 8, bounds().width() - 32, bounds().height() - 16});
    }
    std::shared_ptr<Label> label = std::make_shared<Label>();
};

class PlainTexts : public TableViewDataSource {
public:
    explicit PlainTexts(std::int64_t count) : count_(static_cast<int>(count)) {}
    int numberOfRowsInSection(TableView&, int) override { return count_; }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& table, IndexPath p) override {
        auto cell = std::static_pointer_cast<PlainTextCell>(table.dequeueReusableCell("Plain", p));
        cell->label->setText(messageText(p.row));
        return cell;
    }

private:
    int count_;
};

// One screen up, back to the bottom at the top.
void scrollOneScreen(TableView& table) {
    const double screen = table.bounds().height();
    double y = table.contentOffset().y - screen;
    if (y < 0) y = table.contentSize().height - screen;
    table.setContentOffset({0, y});
    table.layoutIfNeeded();
}

void BM_ChatScreenScroll(benchmark::State& state) {
    const auto n = state.range(0);
    OpenChat open(conversation(n));
    open.settle();
    auto& table = *open.chat->tablview;

    auto texts = std::make_shared<PlainTexts>(n);
    auto plain = std::make_shared<TableView>(table.bounds());
    plain->rowHeight = TableView::automaticDimension;
    plain->registerCell("Plain", [] { return std::make_shared<PlainTextCell>(); });
    plain->setDataSource(texts);
    plain->layoutIfNeeded();
    plain->setContentOffset({0, std::max(0.0, plain->contentSize().height - plain->bounds().height())});
    plain->layoutIfNeeded();

    Side ours = mainSide([&] {
        scrollOneScreen(table);
        return true;
    });
    Side anchor = mainSide([&] {
        scrollOneScreen(*plain);
        return true;
    });
    if (!benchsupport::interleave(state, ours, anchor)) return;
    benchsupport::report(state, ours, anchor, 1e6, "us");
    state.counters["cells_made"] = static_cast<double>(table.cellsCreated());
    state.counters["anchor_cells_made"] = static_cast<double>(plain->cellsCreated());
}
BENCHMARK(BM_ChatScreenScroll)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_ChatScreenAppend(benchmark::State& state) {
    const auto n = state.range(0);
    const auto c = conversation(n);
    OpenChat open(c);
    open.settle();
    const auto other = conversation(n);
    PlainObserver observer(other.messages());
    RunLoop::main().runUntilIdle();

    std::int64_t sent = 0, anchorSent = 0;
    Side ours = mainSide([&] {
        c.messages().childByAutoId().setValue(message(c.partner, c.me, "one more " + std::to_string(sent++), 1.8e12));
        open.settle();
        return open.chat->tablview->numberOfRows(0) == n + sent;
    });
    Side anchor = mainSide([&] {
        other.messages().childByAutoId().setValue(
            message(other.partner, other.me, "one more " + std::to_string(anchorSent++), 1.8e12));
        RunLoop::main().runUntilIdle();
        return static_cast<std::int64_t>(observer.received.size()) == n + anchorSent;
    });
    if (!benchsupport::interleave(state, ours, anchor)) return;
    benchsupport::report(state, ours, anchor, 1e6, "us");
    state.counters["cells_made"] = static_cast<double>(open.chat->tablview->cellsCreated());
}
BENCHMARK(BM_ChatScreenAppend)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace

NORVANTA_BENCHMARK_MAIN();
