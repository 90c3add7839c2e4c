/*
 * Formats a colour as hex text, clamping and rounding each channel to 0–255.
 */
#include "platform/ui/Color.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::ui {

namespace {
int channel(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
}  // namespace

std::string Color::hexString() const {
    char buf[16];
    // Tested after rounding, so an alpha of 0.999 (254.7, rounded to 255) still gives the
    // six-digit form.
    if (channel(alpha) == 255)
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", channel(red), channel(green), channel(blue));
    else
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", channel(red), channel(green), channel(blue),
                      channel(alpha));
    return buf;
}

}  // namespace platform::ui
