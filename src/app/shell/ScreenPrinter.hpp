#pragma once
// How the terminal prints the key window.
//
// For programs (--json): every change, as the whole screen, at the end of the burst of work
// that made it; a script waits for the state it needs.
//
// For people: one command's work often takes several bursts (a progress overlay, the reply,
// the next screen, its data), and printing each would scroll the screen the reader lands on
// out of sight. A change is held until the screen has been still for kQuietSeconds, so that
// changes close together print as one; and at the latest before the next command runs (the
// reader sees the screen a command acts on) or after kLongestHoldSeconds of constant change.
// A change on the same screen prints only the lines that changed (TextScreen::changes);
// another screen (an alert that comes or goes included), or a change to most of the lines
// already printed, prints whole, as "show" does.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace norvanta {

class ScreenPrinter {
public:
    static constexpr double kQuietSeconds = 0.25;
    static constexpr double kLongestHoldSeconds = 2.0;

    // The key window rendered in the printer's format (nothing without a window), and where a
    // printed screen goes.
    using Render = std::function<std::optional<std::string>()>;
    using Write = std::function<void(const std::string&)>;
    ScreenPrinter(bool json, Render render, Write write);
    ~ScreenPrinter();
    ScreenPrinter(const ScreenPrinter&) = delete;
    ScreenPrinter& operator=(const ScreenPrinter&) = delete;

    // The end of a burst of work on the main run loop: a change is printed (programs) or held.
    void burstEnded();
    // Prints a change still held. On main.
    void flush();
    // Prints the whole screen now; false when there is no window.
    bool printWhole();
    // Whether a change is held, not yet printed.
    bool holding() const { return held_.has_value(); }

private:
    void print(const std::string& screen);
    void armQuietTimer();
    void cancelQuietTimer();

    bool json_;
    Render render_;
    Write write_;
    std::string printed_;                // the screen as last printed (whole or as its changes)
    std::optional<std::string> held_;    // a change not printed yet
    double heldSince_ = 0;               // when the first change still held came
    std::optional<std::uint64_t> timer_; // fires once the screen was still long enough
};

}  // namespace norvanta
