#pragma once
// Keys for new children that sort in creation order: 8 characters of the time in
// milliseconds, then 12 that count up within one millisecond (and while the clock stands or
// goes back), starting from random ones. Safe from any thread.
#include <array>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

namespace platform::database::detail {

class AutoIdGenerator {
public:
    AutoIdGenerator();
    // A new key at `nowMs`; sorts after every key this generator made before.
    std::string next(std::int64_t nowMs);

private:
    std::mutex mutex_;
    std::int64_t lastTime_ = -1;
    std::array<int, 12> lastRandom_{};
    std::mt19937_64 random_;
};

}  // namespace platform::database::detail
