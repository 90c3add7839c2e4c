#pragma once
// A label: plain or attributed text in one font and colour. Setting the text drops the
// attributed text; setting the attributed text sets the text to its characters.
//
// Measuring: intrinsicContentSize is the text on one line per line break; sizeThatFits at a
// width wraps the text there (at blanks, inside a word only when the word is wider than the
// line), up to numberOfLines lines (0: as many as needed; 1: no wrapping).
#include <optional>
#include <string>

#include "platform/ui/AttributedString.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/View.hpp"

namespace platform::ui {

enum class TextAlignment { left, center, right, justified, natural };

class Label : public View {
public:
    Label();
    explicit Label(Rect frame);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> text);

    Color textColor = Color::black();
    Font font = Font::systemFont(17);
    TextAlignment textAlignment = TextAlignment::natural;
    int numberOfLines = 1;  // 0: as many as needed

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    void describe(ElementInfo& info) const override;

private:
    std::string text_;
    std::optional<AttributedString> attributed_;
};

}  // namespace platform::ui
