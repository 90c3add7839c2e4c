#pragma once
// Text measured and marked for display.
#include <string>

#include "platform/ui/AttributedString.hpp"
#include "platform/ui/Geometry.hpp"

namespace norvanta {

// The size of the text on one line in the font "Neon 80s" at the given size; the height
// argument plays no part.
platform::ui::Size textSize(const std::string& text, double withHeight, double fontSize);
// The text with the first occurrence of `search` (letter case ignored) in the colour; an
// unchanged copy when it does not occur.
platform::ui::AttributedString highlight(const std::string& text, const std::string& search,
                                         const platform::ui::Color& color);

}  // namespace norvanta
