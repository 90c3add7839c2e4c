#include "platform/ui/TextField.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/ui/MainThread.hpp"

namespace platform::ui {

namespace {

std::string upperCased(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// The last character of the UTF-8 text, as a code point (0 for none).
UChar32 lastCodePoint(const std::string& text) {
    auto s = icu::UnicodeString::fromUTF8(text);
    return s.isEmpty() ? 0 : s.char32At(s.length() - 1);
}

// Whether the keyboard's shift is on for the next key: at the start, after white space for
// words, after a sentence's end and white space for sentences.
bool shiftOn(const std::string& before, TextAutocapitalizationType type) {
    switch (type) {
        case TextAutocapitalizationType::none: return false;
        case TextAutocapitalizationType::allCharacters: return true;
        case TextAutocapitalizationType::words: return before.empty() || u_isUWhiteSpace(lastCodePoint(before));
        case TextAutocapitalizationType::sentences: {
            auto s = icu::UnicodeString::fromUTF8(before);
            int32_t end = s.length();
            while (end > 0 && u_isUWhiteSpace(s.char32At(end - 1))) end = s.moveIndex32(end, -1);
            if (end == 0) return true;
            if (end == s.length()) return false;  // in the middle of a word
            UChar32 c = s.char32At(end - 1);
            return c == '.' || c == '!' || c == '?';
        }
    }
    return false;
}

}  // namespace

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
    const std::string typed = shiftOn(text_, autocapitalizationType) ? upperCased(characters) : characters;
    return edit({characterCount(text_), 0}, typed);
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
