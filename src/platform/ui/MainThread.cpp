/*
 * Writes the given function name to standard error and aborts the process, so it never returns.
 */
#include "platform/ui/MainThread.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform::ui::detail {

void reportOffMainThread(const char* function) {
    std::fprintf(stderr, "UI toolkit called off the main thread: %s\n", function);
    std::abort();
}

}  // namespace platform::ui::detail
