#pragma once
// The UI toolkit runs on the main thread only. Its entry points check that, debug-assert
// style: a call from another queue is a bug in the caller, reported loudly in debug builds.
#include <cassert>

#include "platform/runtime/RunLoop.hpp"

namespace platform::ui::detail {
void reportOffMainThread(const char* function);
}

#ifdef NDEBUG
#define NV_UI_ASSERT_MAIN() ((void)0)
#else
#define NV_UI_ASSERT_MAIN()                                                                        \
    do {                                                                                           \
        if (!::platform::runtime::isMainThread()) ::platform::ui::detail::reportOffMainThread(__func__); \
    } while (0)
#endif
