#pragma once
// The keyboard manager's toolbar above the keyboard: a bar with a Done button, set as a text
// input's accessory view. Done ends the editing first, then calls the action it was given.
// Main thread only.
#include <functional>
#include <memory>

namespace platform::ui {
class CommandInterpreter;
class TextField;
class TextView;
class View;
class Window;
}  // namespace platform::ui

namespace platform::services {

// The identifier of the toolbar's Done button.
inline constexpr const char* kKeyboardDoneIdentifier = "keyboardDone";

// Gives the input a toolbar whose Done calls `action` (replacing any toolbar it had).
void addDoneOnKeyboard(ui::TextField& field, std::function<void()> action);
void addDoneOnKeyboard(ui::TextView& view, std::function<void()> action);
// The same with a target held weakly: nothing happens once it is gone.
template <class T>
void addDoneOnKeyboard(ui::TextField& field, const std::shared_ptr<T>& target, void (T::*method)()) {
    addDoneOnKeyboard(field, [weak = std::weak_ptr<T>(target), method] {
        if (auto t = weak.lock()) ((*t).*method)();
    });
}
template <class T>
void addDoneOnKeyboard(ui::TextView& view, const std::shared_ptr<T>& target, void (T::*method)()) {
    addDoneOnKeyboard(view, [weak = std::weak_ptr<T>(target), method] {
        if (auto t = weak.lock()) ((*t).*method)();
    });
}

// The user taps Done on the toolbar over the keyboard of the window's first responder.
// False when nothing is edited or the edited input has no toolbar with Done.
bool pressKeyboardDone(ui::Window& window);

// The executable's command for it:  done
void addKeyboardCommands(ui::CommandInterpreter& interpreter);

}  // namespace platform::services
