#pragma once
// A mutex for short sections that several threads enter at once (a store read from main while
// a reply queue writes to it). A thread that finds it held looks again for a few microseconds
// before it sleeps: the holder is about to let go, and a sleep and wake-up cost far more than
// the section itself. Meets the standard Lockable requirements (lock_guard, unique_lock).
#include <mutex>
#include <thread>

#include "platform/runtime/SpinWait.hpp"

namespace platform::runtime {

class SpinningMutex {
public:
    void lock() {
        if (mutex_.try_lock()) return;
        static const bool oneCore = std::thread::hardware_concurrency() <= 1;
        if (!oneCore) {
            for (int i = 0; i < kLooks; ++i) {
                cpuRelax();
                if (mutex_.try_lock()) return;
            }
        }
        mutex_.lock();
    }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    static constexpr int kLooks = 200;  // a few microseconds
    std::mutex mutex_;
};

}  // namespace platform::runtime
