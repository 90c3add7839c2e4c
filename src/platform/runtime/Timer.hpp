#pragma once
// Timers on the main run loop. Like the platform's, a scheduled timer is kept by the run loop
// until it is invalidated (or, when it does not repeat, until it has fired); the block runs on
// the main thread by the run loop's clock.
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::runtime {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);

    void invalidate();
    bool isValid() const { return valid_; }
    double timeInterval() const { return interval_; }

private:
    Timer(double interval, bool repeats, Block block);
    void schedule();
    void fire();
    double interval_;
    bool repeats_;
    bool valid_ = true;
    Block block_;
    std::uint64_t pending_ = 0;
    std::shared_ptr<Timer> keepAlive_;  // the run loop's hold while scheduled
};

}  // namespace platform::runtime
