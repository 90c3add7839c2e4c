// The keyboard manager's toolbar: Done ends the editing, then calls its target; the
// executable's "done" command presses it for whatever is being edited.
#include <gtest/gtest.h>

#include "platform/services/keyboard/KeyboardToolbar.hpp"
#include "platform/ui/CommandInterpreter.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/TextView.hpp"
#include "platform/ui/UserInput.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"

using namespace platform::ui;
using namespace platform::services;

namespace {

// Records whether the field was still being edited at the moment of the call, so the trace shows
// the order of the two steps and not just that the call came.
struct Target {
    std::vector<std::string>* trace;
    std::shared_ptr<TextField> field;
    void didPressOnDoneButton() { trace->push_back(field->isFirstResponder() ? "done while editing" : "done"); }
};

class KeyboardToolbarTest : public testsupport::Harness {
protected:
    void SetUp() override {
        auto screen = std::make_shared<ViewController>();
        screen->view()->addSubview(field);
        screen->view()->addSubview(area);
        screen->view()->addSubview(plain);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        addKeyboardCommands(commands);
    }
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect{20, 100, 300, 40});
    std::shared_ptr<TextView> area = std::make_shared<TextView>(Rect{20, 160, 300, 80});
    std::shared_ptr<TextField> plain = std::make_shared<TextField>(Rect{20, 260, 300, 40});
    CommandInterpreter commands;
    std::vector<std::string> trace;
};

TEST_F(KeyboardToolbarTest, DoneEndsTheEditingThenCallsTheTargetOfTheEditedInput) {
    auto target = std::make_shared<Target>(Target{&trace, field});
    addDoneOnKeyboard(*field, target, &Target::didPressOnDoneButton);
    int areaDone = 0;
    // This form takes a bare callable and no target. The lambda refers to the local counter, so no
    // press may come after the test body ends.
    addDoneOnKeyboard(*area, [&] { ++areaDone; });
    ASSERT_NE(field->inputAccessoryView, nullptr);
    ASSERT_NE(area->inputAccessoryView, nullptr);

    EXPECT_FALSE(commands.execute("done").ok);  // nothing edited
    ASSERT_TRUE(UserInput::type(*field, "abc").ok);
    auto pressed = commands.execute("done");
    EXPECT_TRUE(pressed.ok) << pressed.message;
    // A plain "done" means that the field had already given up first responder when the target
    // ran; a call made before that would have left "done while editing".
    EXPECT_EQ(trace, (std::vector<std::string>{"done"}));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(areaDone, 0);

    ASSERT_TRUE(UserInput::type(*area, "x").ok);
    // Pressing through the window, without the interpreter, must reach the toolbar of the area,
    // which is now being edited, and not that of the field pressed before.
    EXPECT_TRUE(pressKeyboardDone(*window));
    EXPECT_EQ(areaDone, 1);

    // An input without a toolbar has no Done; a target that is gone is not called.
    ASSERT_TRUE(UserInput::type(*plain, "y").ok);
    EXPECT_FALSE(commands.execute("done").ok);
    ASSERT_TRUE(UserInput::type(*field, "z").ok);
    // This drops the only strong reference, so the toolbar must not keep the target alive. Done
    // still succeeds without it, and the trace stays at the one entry from the first press.
    target.reset();
    EXPECT_TRUE(commands.execute("done").ok);
    EXPECT_EQ(trace.size(), 1u);
}

}  // namespace
