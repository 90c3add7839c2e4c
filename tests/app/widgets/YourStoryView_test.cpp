/*
 * Drives a text-entry popup through typed commands and direct calls, checking its text, its
 * gesture recognisers and what its delegate receives. Calling tappedMethod arms a tap recogniser
 * on the text view; a tap that finds the placeholder there empties the text and removes the
 * recogniser. The done and cancel buttons each pass the current text to their own delegate method.
 */
#include <memory>

#include "app/common/Localisation.hpp"
#include "app/widgets/YourStoryView.hpp"
#include "platform/ui/CommandInterpreter.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Nib.hpp"
#include "platform/ui/TextView.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"

using namespace norvanta;
using namespace platform::ui;

namespace {
// Keeps the texts in order of arrival, so comparing a whole vector also shows that a button
// reported exactly once.
struct Owner : StoryDelegate {
    std::vector<std::string> done, cancelled;
    void getTextFromStory(const std::string& text) override { done.push_back(text); }
    void cancelTapped(const std::string& text) override { cancelled.push_back(text); }
};

class YourStoryViewTest : public testsupport::Harness {
protected:
    void SetUp() override {
        registerYourStoryViewNib();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        popup = Nib::load<YourStoryView>(YourStoryView::kNibName);
        // A fatal failure here makes GoogleTest skip the test body, so the tests can dereference
        // popup unchecked.
        ASSERT_TRUE(popup);
        screen->view()->addSubview(popup);
        popup->delegate = owner;
    }
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<YourStoryView> popup;
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    CommandInterpreter commands;
};
}  // namespace

TEST_F(YourStoryViewTest, ThePlaceholderClearsOnTheFirstTapOnly) {
    // Looked up by key, so the comparison does not depend on the language in use.
    const std::string placeholder = languageSelectedStringForKey("Please type here");
    popup->txtView->setText(placeholder);
    popup->tappedMethod();

    // Done right away hands the placeholder over as it stands.
    EXPECT_TRUE(commands.execute("tap btnDone").ok);
    EXPECT_EQ(owner->done, std::vector<std::string>{placeholder});

    EXPECT_TRUE(commands.execute("tap txtView").ok);
    EXPECT_TRUE(popup->txtView->isFirstResponder());
    EXPECT_EQ(popup->txtView->text(), "");
    // With the recogniser gone, the second tap below has nothing left to clear the typed text.
    EXPECT_TRUE(popup->txtView->gestureRecognizers().empty());

    // Typed text stays; a later tap clears nothing.
    EXPECT_TRUE(commands.execute("type txtView Two dogs, one cat").ok);
    EXPECT_TRUE(commands.execute("tap txtView").ok);
    EXPECT_EQ(popup->txtView->text(), "Two dogs, one cat");
    EXPECT_TRUE(commands.execute("tap btnCancel").ok);
    EXPECT_EQ(owner->cancelled, std::vector<std::string>{"Two dogs, one cat"});
    EXPECT_TRUE(popup->superview()) << "the popup leaves closing to its owner";
}

TEST_F(YourStoryViewTest, APrefilledTextIsEditedWhereItStandsAndNoOwnerMeansNothing) {
    popup->txtView->setText("I walk at six");
    // No tappedMethod call came first, so nothing is armed and the tap only edits.
    EXPECT_TRUE(popup->txtView->gestureRecognizers().empty());
    EXPECT_TRUE(commands.execute("tap txtView").ok);
    EXPECT_EQ(popup->txtView->text(), "I walk at six");

    // A tap while the text is no longer the placeholder leaves the recogniser armed.
    popup->tappedMethod();
    popup->tappedOnTextView();
    EXPECT_EQ(popup->txtView->text(), "I walk at six");
    // One recogniser from the single tappedMethod call, kept because nothing was cleared.
    EXPECT_EQ(popup->txtView->gestureRecognizers().size(), 1u);

    owner.reset();
    EXPECT_TRUE(commands.execute("tap btnDone").ok);
    EXPECT_TRUE(commands.execute("tap btnCancel").ok);
}
