#include "platform/ui/Label.hpp"

namespace platform::ui {

Label::Label() { isUserInteractionEnabled = false; }

Label::Label(Rect frame) : View(frame) { isUserInteractionEnabled = false; }

void Label::setText(std::string text) {
    text_ = std::move(text);
    attributed_.reset();
    setNeedsLayout();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    attributed_ = std::move(text);
    text_ = attributed_ ? attributed_->string() : std::string();
    setNeedsLayout();
}

Size Label::intrinsicContentSize() const { return font.sizeOfText(text_); }

void Label::describe(ElementInfo& info) const {
    info.kind = "label";
    info.text = text_;
    info.listed = !text_.empty();
}

}  // namespace platform::ui
