#include "platform/ui/TextField.hpp"

#include "platform/ui/MainThread.hpp"

namespace platform::ui {

TextField::TextField() = default;

TextField::TextField(Rect frame) : Control(frame) {}

void TextField::setText(std::string text) { text_ = std::move(text); }

bool TextField::becomeFirstResponder() {
    NV_UI_ASSERT_MAIN();
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    editing_ = true;
    sendActions(ControlEvent::editingDidBegin);
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!editing_) return Control::resignFirstResponder();
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    editing_ = false;
    Control::resignFirstResponder();
    sendActions(ControlEvent::editingDidEnd);
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    return true;
}

bool TextField::edit(CharacterRange range, const std::string& replacement) {
    NV_UI_ASSERT_MAIN();
    if (auto d = delegate(); d && !d->shouldChangeCharacters(*this, range, replacement)) return false;
    text_ = replacingCharacters(text_, range, replacement);
    sendActions(ControlEvent::editingChanged);
    return true;
}

bool TextField::insertText(const std::string& characters) {
    return edit({characterCount(text_), 0}, characters);
}

bool TextField::deleteBackward() {
    std::size_t n = characterCount(text_);
    if (n == 0) return false;
    return edit({n - 1, 1}, "");
}

bool TextField::replaceAll(const std::string& text) { return edit({0, characterCount(text_)}, text); }

void TextField::returnKey() {
    NV_UI_ASSERT_MAIN();
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return;
    sendActions(ControlEvent::editingDidEndOnExit);
}

Size TextField::intrinsicContentSize() const { return {-1, font.lineHeight()}; }

void TextField::describe(ElementInfo& info) const {
    Control::describe(info);
    info.kind = "textField";
    // A secure field shows one star per character, never its text.
    info.text = isSecureTextEntry ? std::string(characterCount(text_), '*') : text_;
    if (placeholder) info.set("placeholder", *placeholder);
    if (isSecureTextEntry) info.set("secure", true);
    if (editing_) info.set("editing", true);
    info.describeChildren = false;
}

}  // namespace platform::ui
