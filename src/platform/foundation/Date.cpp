/*
 * Asks the clock afresh on each call and keeps nothing between calls.
 */
#include "platform/foundation/Date.hpp"

#include "platform/runtime/RunLoop.hpp"

namespace platform::foundation {

Date Date::now() { return Date{runtime::RunLoop::main().clock()->wallTime()}; }

}  // namespace platform::foundation
