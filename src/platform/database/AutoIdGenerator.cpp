#include "platform/database/AutoIdGenerator.hpp"

namespace platform::database::detail {

namespace {
const char* const kAutoIdChars = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
}

AutoIdGenerator::AutoIdGenerator() : random_(std::random_device{}()) {}

std::string AutoIdGenerator::next(std::int64_t now) {
    std::lock_guard lock(mutex_);
    if (now <= lastTime_) {
        // Same millisecond (or a clock that went back): keep order by counting up.
        now = lastTime_;
        std::size_t i = lastRandom_.size();
        while (i-- > 0) {
            if (lastRandom_[i] < 63) {
                ++lastRandom_[i];
                break;
            }
            lastRandom_[i] = 0;
        }
    } else {
        // Leave headroom so counting up within one millisecond never wraps.
        for (auto& digit : lastRandom_) digit = static_cast<int>(random_() % 64);
        lastRandom_[0] = static_cast<int>(random_() % 32);
    }
    lastTime_ = now;
    std::string id(20, '-');
    std::int64_t time = now;
    for (int i = 7; i >= 0; --i) {
        id[static_cast<std::size_t>(i)] = kAutoIdChars[time % 64];
        time /= 64;
    }
    for (std::size_t i = 0; i < 12; ++i) id[8 + i] = kAutoIdChars[lastRandom_[i]];
    return id;
}

}  // namespace platform::database::detail
