/*
 * Creates the shared screen on first use and replaces a scale that isn't positive with 1.
 */
#include "platform/ui/Screen.hpp"

namespace platform::ui {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

void Screen::configure(Size size, UserInterfaceIdiom idiom, double scale) {
    size_ = size;
    idiom_ = idiom;
    scale_ = scale > 0 ? scale : 1.0;
}

}  // namespace platform::ui
