/*
 * Stores a label's text and measures it by counting characters, so every character is taken to be
 * one font advance wide. Both setters keep the plain text in step with the attributed text and
 * mark the label for layout. The measuring methods read only the plain text, so attributes do not
 * affect the size.
 */
#include "platform/ui/Label.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace platform::ui {

Label::Label() { isUserInteractionEnabled = false; }

Label::Label(Rect frame) : View(frame) { isUserInteractionEnabled = false; }

void Label::setText(std::string text) {
    text_ = std::move(text);
    attributed_.reset();
    setNeedsLayout();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    // The attributed text is stored first because the next line reads the characters back from it;
    // an absent value leaves the label empty.
    attributed_ = std::move(text);
    text_ = attributed_ ? attributed_->string() : std::string();
    setNeedsLayout();
}

Size Label::intrinsicContentSize() const { return font.sizeOfText(text_); }

Size Label::sizeThatFits(Size size) const {
    if (numberOfLines == 1 || size.width <= 0) return intrinsicContentSize();
    // At least one character per line, since a count of 0 would keep the word-breaking loop below
    // from ever ending.
    const auto perLine = static_cast<std::size_t>(std::max(1.0, std::floor(size.width / font.advance())));
    std::size_t lines = 0, widest = 0;
    auto endLine = [&](std::size_t length) {
        ++lines;
        widest = std::max(widest, length);
    };
    std::string_view rest = text_;
    while (true) {
        std::size_t nl = rest.find('\n');
        std::string_view paragraph = rest.substr(0, nl);
        std::size_t current = 0;
        bool started = false;
        std::size_t start = 0;
        // The test is <= so that an empty paragraph still passes once with a word of length 0 and
        // counts as a line.
        while (start <= paragraph.size()) {
            std::size_t blank = paragraph.find(' ', start);
            std::size_t end = blank == std::string_view::npos ? paragraph.size() : blank;
            std::size_t word = characterCount(paragraph.substr(start, end - start));
            // The 1 is the blank between words. With 5 characters per line, "ab cd efghijk" gives
            // "ab cd" (2 + 1 + 2), then "efghi" and "jk": 3 lines, the widest 5.
            if (started && current + 1 + word <= perLine) {
                current += 1 + word;
            } else {
                if (started) endLine(current);
                while (word > perLine) {  // a word wider than the line breaks inside
                    endLine(perLine);
                    word -= perLine;
                }
                current = word;
                started = true;
            }
            if (blank == std::string_view::npos) break;
            start = blank + 1;
        }
        endLine(current);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    if (numberOfLines > 0) lines = std::min(lines, static_cast<std::size_t>(numberOfLines));
    return {std::min(size.width, static_cast<double>(widest) * font.advance()),
            static_cast<double>(lines) * font.lineHeight()};
}

void Label::describe(ElementInfo& info) const {
    info.kind = "label";
    info.text = text_;
    info.listed = !text_.empty();
}

}  // namespace platform::ui
