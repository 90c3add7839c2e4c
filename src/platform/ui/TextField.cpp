/*
 * Turns simulated keys into edits of a text and runs the begin and end of editing. Typed
 * characters first pass through the shift key logic, then, like deletions and pastes, through
 * edit(), which asks the delegate, changes the text and sends editingChanged. The editing flag is
 * set only once the base class has accepted first responder, and it decides whether resigning asks
 * the delegate and sends events.
 */
#include "platform/ui/TextField.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/ui/MainThread.hpp"

namespace platform::ui {

namespace {

std::string upperCased(const std::string& text) {
    std::string out;
    // The root locale keeps the result independent of the user's language: "i" becomes "I" even
    // under Turkish settings. The text can grow, as "ß" becomes "SS".
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Where the keyboard's shift stands while text is typed: on at the start, after white space
// for words, after a sentence's end and white space for sentences.
class ShiftKey {
public:
    explicit ShiftKey(TextAutocapitalizationType type) : type_(type) {}

    void follow(UChar32 c) {
        const bool space = u_isUWhiteSpace(c);
        if (!space) {
            lastMark_ = c;
            spaceAfterMark_ = false;
        } else {
            spaceAfterMark_ = true;
        }
        afterSpace_ = space;
    }

    bool on() const {
        switch (type_) {
            case TextAutocapitalizationType::none: return false;
            case TextAutocapitalizationType::allCharacters: return true;
            case TextAutocapitalizationType::words: return afterSpace_;
            case TextAutocapitalizationType::sentences:
                // With "Hi. " typed, the mark is '.' and a space followed, so the next letter is a
                // capital. In "3.5" no space follows the point and shift stays off. Leading white
                // space leaves lastMark_ at 0, so the first letter is still a capital.
                return lastMark_ == 0 || (spaceAfterMark_ && (lastMark_ == '.' || lastMark_ == '!' || lastMark_ == '?'));
        }
        return false;
    }

private:
    TextAutocapitalizationType type_;
    bool afterSpace_ = true;       // at the start or after white space
    UChar32 lastMark_ = 0;         // the last character that is no white space (0: none yet)
    bool spaceAfterMark_ = false;  // white space followed it
};

// The characters as the keyboard types them after `before`, each one under the shift key
// as the characters before it left it: one pass over the text, however long.
std::string typedAfter(const std::string& before, const std::string& characters, TextAutocapitalizationType type) {
    if (type == TextAutocapitalizationType::none) return characters;
    if (type == TextAutocapitalizationType::allCharacters) return upperCased(characters);
    ShiftKey shift(type);
    const auto previous = icu::UnicodeString::fromUTF8(before);
    // The earlier text only brings the shift key to its present state; nothing of it is returned.
    // moveIndex32 steps by whole code points, so a surrogate pair is followed once. With words,
    // "hello" followed by " world" gives " World".
    for (int32_t i = 0; i < previous.length(); i = previous.moveIndex32(i, 1)) shift.follow(previous.char32At(i));
    const auto typed = icu::UnicodeString::fromUTF8(characters);
    icu::UnicodeString out;
    for (int32_t i = 0; i < typed.length(); i = typed.moveIndex32(i, 1)) {
        const UChar32 c = typed.char32At(i);
        icu::UnicodeString one(c);
        if (shift.on()) one.toUpper(icu::Locale::getRoot());
        out.append(one);
        shift.follow(c);
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

}  // namespace

TextField::TextField() = default;

TextField::TextField(Rect frame) : Control(frame) {}

void TextField::setText(std::string text) { text_ = std::move(text); }

bool TextField::becomeFirstResponder() {
    NV_UI_ASSERT_MAIN();
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    // Holds the field alive while delegate and action handlers run, as one of them may drop the
    // last other reference. The field must therefore be owned by a shared_ptr.
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    editing_ = true;
    sendActions(ControlEvent::editingDidBegin);
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    return true;
}

bool TextField::resignFirstResponder() {
    // A field that is not editing resigns without asking the delegate or sending events.
    if (!editing_) return Control::resignFirstResponder();
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    // Cleared before anyone is told, so a handler that resigns again takes the branch above and
    // the end of editing is not announced twice.
    editing_ = false;
    Control::resignFirstResponder();
    sendActions(ControlEvent::editingDidEnd);
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    return true;
}

bool TextField::edit(CharacterRange range, const std::string& replacement) {
    NV_UI_ASSERT_MAIN();
    // The delegate decides while the old text is still in place; a refusal leaves it untouched and
    // sends no event.
    if (auto d = delegate(); d && !d->shouldChangeCharacters(*this, range, replacement)) return false;
    text_ = replacingCharacters(text_, range, replacement);
    sendActions(ControlEvent::editingChanged);
    return true;
}

bool TextField::insertText(const std::string& characters) {
    // Typing always appends: the range is empty and sits after the last character. The delegate
    // sees the replacement already capitalised.
    return edit({characterCount(text_), 0}, typedAfter(text_, characters, autocapitalizationType));
}

bool TextField::deleteBackward() {
    std::size_t n = characterCount(text_);
    if (n == 0) return false;
    // For "ab" the range is {1, 1}, counted in characters, so a multi-byte letter goes as a whole.
    return edit({n - 1, 1}, "");
}

bool TextField::replaceAll(const std::string& text) { return edit({0, characterCount(text_)}, text); }

void TextField::returnKey() {
    NV_UI_ASSERT_MAIN();
    auto self = shared_from_this();
    // A delegate that answers false suppresses the event. The editing flag is not touched here, so
    // ending the edit is left to whoever handles the key.
    if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return;
    sendActions(ControlEvent::editingDidEndOnExit);
}

Size TextField::intrinsicContentSize() const { return {-1, font.lineHeight()}; }

void TextField::describe(ElementInfo& info) const {
    // The base goes first because the lines below overwrite its kind and text.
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
