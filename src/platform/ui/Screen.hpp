#pragma once
// The device's main screen. Its size and idiom are a setting of the toolkit: the executable
// and tests choose the device (by default a 375 × 667-point phone at scale 2).
#include "platform/ui/Geometry.hpp"

namespace platform::ui {

enum class UserInterfaceIdiom { unspecified = -1, phone = 0, pad = 1 };

class Screen {
public:
    static Screen& main();

    Rect bounds() const { return {0, 0, size_.width, size_.height}; }
    double scale() const { return scale_; }
    UserInterfaceIdiom idiom() const { return idiom_; }

    // Chooses the device; takes effect for windows and screens made afterwards.
    void configure(Size size, UserInterfaceIdiom idiom = UserInterfaceIdiom::phone, double scale = 2.0);

private:
    Screen() = default;
    Size size_{375, 667};
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::phone;
    double scale_ = 2.0;
};

}  // namespace platform::ui
