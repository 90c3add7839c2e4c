#pragma once
// The keyboard manager: one shared instance whose Boolean settings say how text input behaves
// around the keyboard (moving fields clear of it, a toolbar above it, resigning on a touch
// outside the field). Safe from any queue.
#include <atomic>

namespace platform::services {

class KeyboardManager {
public:
    static KeyboardManager& sharedInstance();

    // Keeps the edited field clear of the keyboard (default on).
    bool enable() const { return enable_; }
    void setEnable(bool on);
    // Shows the previous/next/done toolbar above the keyboard (default on).
    bool enableAutoToolbar() const { return enableAutoToolbar_; }
    void setEnableAutoToolbar(bool on);
    // A touch outside the edited field ends editing (default off).
    bool shouldResignOnTouchOutside() const { return shouldResignOnTouchOutside_; }
    void setShouldResignOnTouchOutside(bool on);

private:
    KeyboardManager() = default;
    std::atomic<bool> enable_{true};
    std::atomic<bool> enableAutoToolbar_{true};
    std::atomic<bool> shouldResignOnTouchOutside_{false};
};

}  // namespace platform::services
