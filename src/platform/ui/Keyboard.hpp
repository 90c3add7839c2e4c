#pragma once
// The on-screen keyboard. It comes up when a text input becomes first responder and goes
// when none is; each change posts the platform's keyboard notifications on the default
// notification centre, with the end frame (in screen coordinates), the animation duration
// and curve in the user info.
#include <optional>

#include "platform/ui/Geometry.hpp"

namespace platform::foundation {
struct Notification;
}

namespace platform::ui {

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
// {"x": …, "y": …, "width": …, "height": …}
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

class Keyboard {
public:
    static Keyboard& shared();

    double height = 260;
    double animationDuration = 0.25;
    unsigned curve = 7;

    bool isVisible() const { return visible_; }
    // Posts will-show (will-hide) and will-change-frame; nothing when already so.
    void show();
    void hide();

private:
    Keyboard() = default;
    void post(bool visible);
    bool visible_ = false;
};

// What a keyboard notification carries; each part absent when the user info lacks it.
struct KeyboardChange {
    bool hasUserInfo = false;
    std::optional<Rect> endFrame;
    std::optional<double> duration;
    std::optional<unsigned> curve;
};
KeyboardChange readKeyboardChange(const foundation::Notification& notification);

}  // namespace platform::ui
