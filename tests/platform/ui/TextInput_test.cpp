// What the keyboard types: letters follow the field's autocapitalisation, as its shift key
// would; setting or pasting text does not.
#include <gtest/gtest.h>

#include "platform/ui/TextField.hpp"
#include "platform/ui/UserInput.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"

using namespace platform::ui;

class TextInputTest : public testsupport::Harness {
protected:
    // The field sits in the root screen's view before the window is shown, so UserInput::type
    // meets a field that is on screen, as a user would.
    void SetUp() override {
        auto screen = std::make_shared<ViewController>();
        screen->view()->addSubview(field);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect{20, 100, 300, 40});
};

// The cases share one field, and typing replaces what the previous case left there. Capitalising
// can lengthen the text: ß becomes SS, so 12 typed characters show as 13. For sentences, the first
// letter and those after a full stop or exclamation mark are raised.
TEST_F(TextInputTest, TypedLettersFollowTheAutocapitalisation) {
    struct Case {
        TextAutocapitalizationType type;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {TextAutocapitalizationType::none, "ann lee", "ann lee"},
        {TextAutocapitalizationType::allCharacters, "ann straße 5", "ANN STRASSE 5"},
        {TextAutocapitalizationType::allCharacters, "éva", "ÉVA"},
        {TextAutocapitalizationType::words, "ann lee", "Ann Lee"},
        {TextAutocapitalizationType::sentences, "hi. we walk! ok", "Hi. We walk! Ok"},
    };
    for (const auto& c : cases) {
        field->autocapitalizationType = c.type;
        ASSERT_TRUE(UserInput::type(*field, c.typed).ok);
        EXPECT_EQ(field->text(), c.shown) << c.typed;
    }
    // allCharacters stays on for both calls, so text that went through the keyboard's path would
    // come out in capitals here.
    field->autocapitalizationType = TextAutocapitalizationType::allCharacters;
    field->setText("kept as set");
    EXPECT_EQ(field->text(), "kept as set");
    EXPECT_TRUE(field->replaceAll("pasted"));
    EXPECT_EQ(field->text(), "pasted");
}
