/*
 * Measures text by counting characters and line breaks, without wrapping, and decides from a
 * font's name whether it measures as bold.
 */
#include "platform/ui/Font.hpp"

#include <algorithm>

namespace platform::ui {

Font Font::named(std::string name, double pointSize) {
    // Must be worked out before name is moved from. The lowercase search catches names such as
    // Semibold.
    bool bold = name.find("Bold") != std::string::npos || name.find("bold") != std::string::npos;
    return Font(std::move(name), pointSize, bold);
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t n = 0;
    // For é, the bytes C3 A9, C3 counts and A9 does not, which gives 1.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// At 10 points regular, lines of 2 and 3 characters give 3 * 5 = 15 wide and 2 * 12 = 24 high.
// Empty text is still one line high, and a trailing line break adds a line.
Size Font::sizeOfText(std::string_view utf8) const {
    std::size_t widest = 0;
    std::size_t lines = 1;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = utf8.find('\n', start);
        std::string_view line = utf8.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        widest = std::max(widest, characterCount(line));
        if (nl == std::string_view::npos) break;
        ++lines;
        start = nl + 1;
    }
    return {static_cast<double>(widest) * advance(), static_cast<double>(lines) * lineHeight()};
}

}  // namespace platform::ui
