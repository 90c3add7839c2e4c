/*
 * Puts a bar with a Done button above the keyboard for text fields and text views, and lets code
 * or a typed command press it. The bar is stored as the input's accessory view, and pressing goes
 * from the window's first responder to that bar and finds the button by its identifier. A press
 * from code sends the button's own touch event, so it takes the same path as a finger.
 */
#include "platform/services/keyboard/KeyboardToolbar.hpp"

#include "platform/ui/Button.hpp"
#include "platform/ui/CommandInterpreter.hpp"
#include "platform/ui/MainThread.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/TextView.hpp"
#include "platform/ui/Window.hpp"

namespace platform::services {

using namespace platform::ui;

namespace {

constexpr double kToolbarHeight = 44;

// A bar the width of the screen with Done at its right end. Done resigns the input that shows
// the bar (held weakly: the bar belongs to the input), then runs the action.
std::shared_ptr<View> makeToolbar(std::weak_ptr<View> input, std::function<void()> action) {
    // Read once, when the bar is made; the width does not follow later screen changes.
    const double width = Screen::main().bounds().width();
    auto bar = std::make_shared<View>(Rect{0, 0, width, kToolbarHeight});
    bar->accessibilityIdentifier = "keyboardToolbar";
    // On a screen 320 wide, Done runs from 250 to 312, leaving 8 points at the right edge.
    auto done = std::make_shared<Button>(Rect{width - 70, 0, 62, kToolbarHeight});
    done->accessibilityIdentifier = kKeyboardDoneIdentifier;
    done->setTitle("Done", ControlStates::normal);
    done->addTarget(
        [input = std::move(input), action = std::move(action)](Control&) {
            if (auto edited = input.lock()) edited->resignFirstResponder();
            if (action) action();
        },
        ControlEvent::touchUpInside);
    bar->addSubview(done);
    return bar;
}

std::shared_ptr<Button> doneButton(const std::shared_ptr<View>& bar) {
    if (!bar) return nullptr;
    // Looks at direct subviews only, so the button must not be nested deeper in the bar.
    for (const auto& v : bar->subviews())
        if (v->accessibilityIdentifier == kKeyboardDoneIdentifier) return std::dynamic_pointer_cast<Button>(v);
    return nullptr;
}

}  // namespace

// The field must already be owned by a shared_ptr, or shared_from_this() throws. An earlier
// accessory view is replaced.
void addDoneOnKeyboard(TextField& field, std::function<void()> action) {
    NV_UI_ASSERT_MAIN();
    field.inputAccessoryView = makeToolbar(std::static_pointer_cast<View>(field.shared_from_this()), std::move(action));
}

void addDoneOnKeyboard(TextView& view, std::function<void()> action) {
    NV_UI_ASSERT_MAIN();
    view.inputAccessoryView = makeToolbar(std::static_pointer_cast<View>(view.shared_from_this()), std::move(action));
}

bool pressKeyboardDone(Window& window) {
    NV_UI_ASSERT_MAIN();
    auto edited = window.firstResponder();
    if (!edited) return false;
    std::shared_ptr<View> bar;
    if (auto* field = dynamic_cast<TextField*>(edited.get())) bar = field->inputAccessoryView;
    else if (auto* area = dynamic_cast<TextView*>(edited.get())) bar = area->inputAccessoryView;
    // An input of another type, or one without a bar, leaves bar null; doneButton() then returns
    // null and the press reports false.
    auto done = doneButton(bar);
    if (!done) return false;
    done->sendActions(ControlEvent::touchUpInside);
    return true;
}

// The window and the first responder are checked before the press so that each failure gets its
// own message.
void addKeyboardCommands(CommandInterpreter& interpreter) {
    interpreter.addCommand("done", "done", [](const CommandInterpreter::Arguments&) -> CommandInterpreter::Result {
        auto window = Window::keyWindow();
        if (!window) return {false, "no window"};
        if (!window->firstResponder()) return {false, "nothing is being edited"};
        if (!pressKeyboardDone(*window)) return {false, "the keyboard shows no Done button"};
        return {true, "pressed Done above the keyboard"};
    });
}

}  // namespace platform::services
