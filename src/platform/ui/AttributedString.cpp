/*
 * Keeps attributes as a list of runs in the order they were added, each setting one attribute over
 * a range already cut to the text. Queries scan that list, so overlaps are settled at lookup and
 * runs are never merged.
 */
#include "platform/ui/AttributedString.hpp"

#include <algorithm>

namespace platform::ui {

TextRange AttributedString::clamp(TextRange r) const {
    // The location is cut first so that the subtraction below cannot wrap. In a 5-byte text,
    // location 3 with length 9 becomes length 2, and location 8 becomes an empty range at 5.
    r.location = std::min(r.location, text_.size());
    r.length = std::min(r.length, text_.size() - r.location);
    return r;
}

void AttributedString::addForegroundColor(Color color, TextRange range) {
    runs_.push_back(Run{clamp(range), color, std::nullopt, false});
}

void AttributedString::addFont(Font font, TextRange range) { runs_.push_back(Run{clamp(range), std::nullopt, font, false}); }

void AttributedString::addUnderline(TextRange range) {
    runs_.push_back(Run{clamp(range), std::nullopt, std::nullopt, true});
}

bool AttributedString::isUnderlinedAt(std::size_t position) const {
    for (const auto& run : runs_)
        if (run.underline && position >= run.range.location && position < run.range.location + run.range.length)
            return true;
    return false;
}

std::optional<Color> AttributedString::foregroundColorAt(std::size_t position) const {
    std::optional<Color> found;
    // The scan goes on after a match so that the last run added wins.
    for (const auto& run : runs_)
        if (run.foregroundColor && position >= run.range.location && position < run.range.location + run.range.length)
            found = run.foregroundColor;
    return found;
}

}  // namespace platform::ui
