/*
 * Tracks whether the keyboard is up and announces each change through the default notification
 * centre. readKeyboardChange() turns such a notification back into values. It reads the same
 * user-info keys that post() writes, so the two must change together.
 */
#include "platform/ui/Keyboard.hpp"

#include <nlohmann/json.hpp>

#include "platform/foundation/Notification.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Screen.hpp"

namespace platform::ui {

Keyboard& Keyboard::shared() {
    static Keyboard keyboard;
    return keyboard;
}

void Keyboard::show() {
    if (visible_) return;
    // Set before posting, so a handler that calls show() again returns at once instead of posting
    // anew.
    visible_ = true;
    post(true);
}

void Keyboard::hide() {
    if (!visible_) return;
    visible_ = false;
    post(false);
}

void Keyboard::post(bool visible) {
    Rect screen = Screen::main().bounds();
    // Hiding moves the frame and keeps its height: on a screen 600 high with a keyboard of 200, y
    // is 400 when shown and 600, the bottom edge, when hidden.
    double y = visible ? screen.height() - height : screen.height();
    nlohmann::json info = {
        {kKeyboardFrameEndUserInfoKey, {{"x", 0.0}, {"y", y}, {"width", screen.width()}, {"height", height}}},
        {kKeyboardAnimationDurationUserInfoKey, animationDuration},
        {kKeyboardAnimationCurveUserInfoKey, curve},
    };
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.post(visible ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, info);
    center.post(kKeyboardWillChangeFrameNotification, info);
}

KeyboardChange readKeyboardChange(const foundation::Notification& notification) {
    KeyboardChange change;
    const auto& info = notification.userInfo;
    if (!info.is_object()) return change;
    change.hasUserInfo = true;
    if (auto it = info.find(kKeyboardFrameEndUserInfoKey); it != info.end() && it->is_object()) {
        // A missing or non-numeric field counts as 0.0, so a partial frame is still read.
        auto num = [&](const char* key) {
            auto f = it->find(key);
            return f != it->end() && f->is_number() ? f->get<double>() : 0.0;
        };
        change.endFrame = Rect{num("x"), num("y"), num("width"), num("height")};
    }
    if (auto it = info.find(kKeyboardAnimationDurationUserInfoKey); it != info.end() && it->is_number())
        change.duration = it->get<double>();
    // Stricter than the duration: a value stored from a signed int is passed over, even a positive
    // one, and the default curve stays.
    if (auto it = info.find(kKeyboardAnimationCurveUserInfoKey); it != info.end() && it->is_number_unsigned())
        change.curve = it->get<unsigned>();
    return change;
}

}  // namespace platform::ui
