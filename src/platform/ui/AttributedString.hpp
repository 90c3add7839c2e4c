#pragma once
// Text with runs of attributes (foreground colour, font, single underline). Ranges are byte ranges of the UTF-8
// text; runs added later win where they overlap.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.hpp"
#include "platform/ui/Font.hpp"

namespace platform::ui {

struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

class AttributedString {
public:
    struct Run {
        TextRange range;
        std::optional<Color> foregroundColor;
        std::optional<Font> font;
        bool underline = false;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text) : text_(std::move(text)) {}

    const std::string& string() const { return text_; }
    const std::vector<Run>& runs() const { return runs_; }
    // Ranges past the end are cut to the text.
    void addForegroundColor(Color color, TextRange range);
    void addFont(Font font, TextRange range);
    void addUnderline(TextRange range);
    // The colour in effect at a byte position, if any run sets one.
    std::optional<Color> foregroundColorAt(std::size_t position) const;
    // Whether a run underlines the byte position.
    bool isUnderlinedAt(std::size_t position) const;

private:
    TextRange clamp(TextRange r) const;
    std::string text_;
    std::vector<Run> runs_;
};

}  // namespace platform::ui
