#pragma once
// Time for the whole process. Timers and delayed work run by `monotonic()`; "now" as the
// application writes it (wire times, dates) comes from `wallTime()`. The executable uses the
// system clock; tests use a ManualClock and move it with RunLoop::advance, so a 60-second
// wait takes microseconds.
#include <atomic>
#include <memory>

namespace platform::runtime {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds from an arbitrary origin; never goes backwards.
    virtual double monotonic() const = 0;
    // Seconds since 1970-01-01 00:00:00 UTC, with the fraction.
    virtual double wallTime() const = 0;
    virtual bool isManual() const { return false; }
};

class SystemClock final : public Clock {
public:
    double monotonic() const override;
    double wallTime() const override;
};

// Stands still until advanced. Thread-safe: other queues may read it while the test moves it.
class ManualClock final : public Clock {
public:
    // 2026-12-14 17:53:17 UTC unless told otherwise.
    explicit ManualClock(double wallStart = 1797270797.0);
    double monotonic() const override { return elapsed_.load(); }
    double wallTime() const override { return wallStart_.load() + elapsed_.load(); }
    bool isManual() const override { return true; }

    void advance(double seconds);
    // Sets the wall time without moving timers.
    void setWallTime(double secondsSince1970);

private:
    std::atomic<double> elapsed_{0.0};
    std::atomic<double> wallStart_;
};

}  // namespace platform::runtime
