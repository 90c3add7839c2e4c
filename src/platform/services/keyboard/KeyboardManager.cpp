/*
 * Holds three independent keyboard switches in one shared instance. Each setter traces the call
 * and then stores an atomic, so getters on other threads read it without a lock.
 */
#include "platform/services/keyboard/KeyboardManager.hpp"

#include "platform/runtime/CallTrace.hpp"

namespace platform::services {

KeyboardManager& KeyboardManager::sharedInstance() {
    static KeyboardManager instance;
    return instance;
}

void KeyboardManager::setEnable(bool on) {
    // Traced on each call, even when the value does not change.
    runtime::traceCall(on ? "keyboard.enable=on" : "keyboard.enable=off");
    enable_ = on;
}

void KeyboardManager::setEnableAutoToolbar(bool on) {
    runtime::traceCall(on ? "keyboard.enableAutoToolbar=on" : "keyboard.enableAutoToolbar=off");
    enableAutoToolbar_ = on;
}

void KeyboardManager::setShouldResignOnTouchOutside(bool on) {
    runtime::traceCall(on ? "keyboard.shouldResignOnTouchOutside=on" : "keyboard.shouldResignOnTouchOutside=off");
    shouldResignOnTouchOutside_ = on;
}

}  // namespace platform::services
