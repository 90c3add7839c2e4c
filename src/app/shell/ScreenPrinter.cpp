/*
 * Decides when a rendered screen reaches the writer. Each burst is compared with the last print
 * and the held change; JSON output writes a difference at once, text output holds it until
 * flush(), which the quiet timer or the hold limit calls.
 */
#include "app/shell/ScreenPrinter.hpp"

#include "platform/runtime/RunLoop.hpp"
#include "platform/ui/TextScreen.hpp"

namespace norvanta {

namespace {
double now() { return platform::runtime::RunLoop::main().clock()->monotonic(); }
}  // namespace

ScreenPrinter::ScreenPrinter(bool json, Render render, Write write)
    : json_(json), render_(std::move(render)), write_(std::move(write)) {}

// The timer's callback captures this, so it must not outlive the printer.
ScreenPrinter::~ScreenPrinter() { cancelQuietTimer(); }

void ScreenPrinter::burstEnded() {
    auto screen = render_();
    if (!screen) return;
    if (json_) {
        if (*screen != printed_) print(*screen);
        return;
    }
    // The running timer is left alone, so bursts that change nothing do not delay the print.
    if (held_ && *screen == *held_) return;  // still, since the last burst
    if (*screen == printed_) {               // back to what the reader has (an overlay came and went)
        held_.reset();
        cancelQuietTimer();
        return;
    }
    // Kept from the first held change while later ones re-arm the timer: changes every 0.2 s never
    // reach 0.25 s of quiet, so the burst at 2.0 s flushes.
    if (!held_) heldSince_ = now();
    held_ = std::move(*screen);
    if (now() - heldSince_ >= kLongestHoldSeconds)
        flush();
    else
        armQuietTimer();
}

void ScreenPrinter::flush() {
    cancelQuietTimer();
    if (!held_) return;
    std::string screen = std::move(*held_);
    held_.reset();
    print(screen);
}

bool ScreenPrinter::printWhole() {
    cancelQuietTimer();
    held_.reset();
    auto screen = render_();
    if (!screen) return false;
    printed_ = *screen;
    write_(*screen);
    return true;
}

void ScreenPrinter::print(const std::string& screen) {
    auto changes = json_ || printed_.empty() ? std::nullopt : platform::ui::TextScreen::changes(printed_, screen);
    printed_ = screen;
    write_(changes ? *changes : screen);
}

void ScreenPrinter::armQuietTimer() {
    cancelQuietTimer();
    timer_ = platform::runtime::RunLoop::main().postAfter(kQuietSeconds, [this] {
        // This timer has fired, so its id is dropped before flush() would cancel it.
        timer_.reset();
        flush();
    });
}

void ScreenPrinter::cancelQuietTimer() {
    if (timer_) platform::runtime::RunLoop::main().cancel(*timer_);
    timer_.reset();
}

}  // namespace norvanta
