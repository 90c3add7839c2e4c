#pragma once
// A short, bounded spin before a thread blocks. Waking a sleeping thread costs its waker a
// futex call and the sleeper a trip through the scheduler: tens of microseconds on a busy
// machine, for every hand-off between threads. Where the work a thread waits for is due within
// about that time (the reply to a request just sent, the next request right after a reply),
// looking for it in a tight loop first saves both. The spin is bounded and happens only at
// those moments, so a thread with nothing coming spins once and then sleeps: an idle process
// burns no CPU.
#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform::runtime {

// Tells the core this is a wait loop (lets a sibling hyper-thread run, saves power).
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The longest spin before blocking.
inline constexpr std::chrono::microseconds kSpinBeforeBlocking{50};
// The longest spin of the main loop while work is known to be on its way (a network reply its
// completion will hand over): a round trip over loopback or a fast local network. Slower
// replies are slept for, after this much spinning.
inline constexpr std::chrono::microseconds kSpinWhilePostDue{250};

// Asks `ready` until it answers true or `limit` has passed; returns its last answer. On a
// single core spinning only delays the thread being waited for: there it asks once.
template <class Ready>
bool spinUntil(Ready&& ready, std::chrono::microseconds limit = kSpinBeforeBlocking) {
    static const bool oneCore = std::thread::hardware_concurrency() <= 1;
    if (oneCore) return ready();
    // Pausing only. Yielding in the loop (a system call each time) measured slower: the kernel
    // entries slow the threads doing the work. On a machine with more runnable threads than
    // cores the scheduler still preempts the spin for them, and the spin is bounded.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        for (int i = 0; i < 16; ++i) {
            if (ready()) return true;
            cpuRelax();
        }
        if (std::chrono::steady_clock::now() >= end) return ready();
    }
}

}  // namespace platform::runtime
