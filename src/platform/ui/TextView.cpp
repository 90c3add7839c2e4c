/*
 * Runs the editing session of a multi-line text input. Typing, deleting and replacing come down to
 * a character range and a replacement handed to `edit`, which asks the delegate first and reports
 * the change afterwards. Focus changes bracket the session: the delegate may refuse its start or
 * end, and `editing_` records whether one is open. `setText` in the header bypasses this path, so
 * the delegate hears nothing of it.
 */
#include "platform/ui/TextView.hpp"

#include "platform/ui/MainThread.hpp"

namespace platform::ui {

TextView::TextView() = default;

TextView::TextView(Rect frame) : View(frame) {}

bool TextView::becomeFirstResponder() {
    NV_UI_ASSERT_MAIN();
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    // Keeps the view alive should a delegate callback drop the last other reference.
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!View::becomeFirstResponder()) return false;
    editing_ = true;
    if (auto d = delegate()) d->textViewDidBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponder() {
    if (!editing_) return View::resignFirstResponder();
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->textViewShouldEndEditing(*this)) return false;
    // Cleared before focus is given up, so a nested call to this method takes the plain branch
    // above and does not ask the delegate twice.
    editing_ = false;
    View::resignFirstResponder();
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
    return true;
}

bool TextView::edit(CharacterRange range, const std::string& replacement) {
    NV_UI_ASSERT_MAIN();
    if (auto d = delegate(); d && !d->shouldChangeText(*this, range, replacement)) return false;
    text_ = replacingCharacters(text_, range, replacement);
    if (auto d = delegate()) d->textViewDidChange(*this);
    return true;
}

// Inserts at the end: with "abc" the range is {3, 0}, and `deleteBackward` uses {2, 1}.
bool TextView::insertText(const std::string& characters) { return edit({characterCount(text_), 0}, characters); }

bool TextView::deleteBackward() {
    std::size_t n = characterCount(text_);
    if (n == 0) return false;
    return edit({n - 1, 1}, "");
}

bool TextView::replaceAll(const std::string& text) { return edit({0, characterCount(text_)}, text); }

void TextView::describe(ElementInfo& info) const {
    info.kind = "textView";
    info.text = text_;
    info.listed = true;
    if (!isEditable) info.set("editable", false);
    if (editing_) info.set("editing", true);
    info.describeChildren = false;
}

}  // namespace platform::ui
