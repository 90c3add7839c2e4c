/*
 * Exercises the UI toolkit without a screen: the view tree, hit testing, layout constraints,
 * animations, buttons, text entry, layer paths and segments. Each test builds a small tree of
 * shared views, changes it through the public calls and checks the frames, texts or events that
 * result. Layout is asked for explicitly and the harness moves the clock, so results come at known
 * points in a test. Text entry also needs a window, since the field gains focus only once it sits
 * in one, and the keyboard is observed through notifications.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Keyboard.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/Layer.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/SegmentedControl.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"

using namespace platform::ui;

namespace {

using ViewTest = testsupport::Harness;

TEST_F(ViewTest, SubviewsAreOwnedAndKnowTheirParentWeakly) {
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto child = std::make_shared<View>(Rect{10, 20, 30, 40});
    std::weak_ptr<View> weakChild = child;
    parent->addSubview(child);
    // Dropping the local reference leaves the parent's list as the owner, so the weak pointer
    // staying alive shows that the parent keeps its children.
    child.reset();
    ASSERT_FALSE(weakChild.expired());
    EXPECT_EQ(weakChild.lock()->superview(), parent);
    // The child's origin is added to the point: 10 + 1 and 20 + 1 give (11, 21), with the parent
    // itself at the origin.
    EXPECT_EQ(weakChild.lock()->convertToWindow({1, 1}), (Point{11, 21}));
    // The temporary from lock() keeps the view alive during the call; when it dies at the end of
    // the statement, nothing owns the view any more.
    weakChild.lock()->removeFromSuperview();
    EXPECT_TRUE(weakChild.expired());
    EXPECT_TRUE(parent->subviews().empty());
}

TEST_F(ViewTest, HitTestingSkipsHiddenAndNonInteractiveViewsAndRespectsScrolling) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto below = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto cover = std::make_shared<View>(Rect{0, 0, 100, 100});
    root->addSubview(below);
    root->addSubview(cover);
    // Both views fill the root, so the one added last lies on top and wins.
    EXPECT_EQ(root->hitTest({50, 50}), cover);
    cover->isUserInteractionEnabled = false;
    EXPECT_EQ(root->hitTest({50, 50}), below);
    cover->isUserInteractionEnabled = true;
    // Interaction is switched back on first, so only the zero alpha can explain the view being
    // passed over.
    cover->alpha = 0;
    EXPECT_EQ(root->hitTest({50, 50}), below);
    below->setHidden(true);
    EXPECT_EQ(root->hitTest({50, 50}), root);
    EXPECT_EQ(root->hitTest({100, 50}), nullptr);  // the far edge is outside

    // A list scrolled down by 200: a row at 230 in its content shows 30 below its top edge, and
    // a touch there reaches that row and what it holds, however deep.
    auto list = std::make_shared<ScrollView>(Rect{0, 20, 100, 50});
    auto row = std::make_shared<View>(Rect{0, 230, 100, 20});
    auto label = std::make_shared<View>(Rect{10, 5, 50, 10});
    auto above = std::make_shared<View>(Rect{0, 190, 100, 20});  // scrolled out past the top
    row->addSubview(label);
    list->addSubview(row);
    list->addSubview(above);
    root->addSubview(list);
    list->setContentOffset({0, 200});
    // Window y 52 is 32 below the list's top and 232 in its content, 2 into the row. The label
    // spans x 10 to 60, so x 80 misses it and the row answers.
    EXPECT_EQ(root->hitTest({80, 52}), row);
    // Here y 60 is 240 in the content and 10 into the row, within the label's 5 to 15, so the
    // deepest view wins.
    EXPECT_EQ(root->hitTest({20, 60}), label);
    // Scrolled, that row would span window y 10 to 30, which includes 15, but the list starts at
    // 20 and must cut it off.
    EXPECT_EQ(root->hitTest({50, 15}), root) << "outside the list, the row above its edge takes nothing";
    EXPECT_EQ(row->frameInWindow(), (Rect{0, 50, 100, 20}));
    EXPECT_EQ(list->frameInWindow(), (Rect{0, 20, 100, 50})) << "scrolling moves the content, not the list";
    // The way back subtracts each origin: 60 - 20 + 200 - 230 - 5 = 5 for y, and 20 - 10 = 10 for
    // x.
    EXPECT_EQ(label->convertFromWindow({20, 60}), (Point{10, 5}));
}

TEST_F(ViewTest, ConstraintsPinAViewToItsParentAndFollowResizes) {
    auto parent = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto child = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto spinner = std::make_shared<View>();
    parent->addSubview(child);
    parent->addSubview(spinner);
    LayoutConstraint::activate({
        LayoutConstraint::make(child, LayoutAttribute::leading, parent, LayoutAttribute::leadingMargin),
        LayoutConstraint::make(child, LayoutAttribute::trailing, parent, LayoutAttribute::trailingMargin),
        LayoutConstraint::make(child, LayoutAttribute::top, parent, LayoutAttribute::top, 5),
        LayoutConstraint::make(child, LayoutAttribute::bottom, parent, LayoutAttribute::bottom),
        LayoutConstraint::fixed(spinner, LayoutAttribute::width, 64),
        LayoutConstraint::fixed(spinner, LayoutAttribute::height, 68.5714),
        LayoutConstraint::make(spinner, LayoutAttribute::centerX, parent, LayoutAttribute::centerX),
        LayoutConstraint::make(spinner, LayoutAttribute::centerY, parent, LayoutAttribute::centerY),
    });
    parent->layoutIfNeeded();
    // The margins take 8 from each side, so the width is 200 - 16 = 184; the top constant of 5
    // leaves a height of 95.
    EXPECT_EQ(child->frame(), (Rect{8, 5, 184, 95}));
    EXPECT_DOUBLE_EQ(spinner->frame().midX(), 100);
    EXPECT_DOUBLE_EQ(spinner->frame().width(), 64);
    parent->setFrame({0, 0, 400, 300});
    parent->layoutIfNeeded();
    EXPECT_EQ(child->frame(), (Rect{8, 5, 384, 295}));
    EXPECT_DOUBLE_EQ(spinner->frame().midY(), 150);
    // The index relies on the order of activation: the child's top constraint was the third in the
    // list, so reordering that list would change which one is edited here.
    auto top = parent->constraints()[2];
    top->setConstant(50);  // marks the holder for layout
    parent->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(child->frame().minY(), 50);
}

TEST_F(ViewTest, AnimationsApplyAtOnceAndCompleteOnTheClock) {
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    bool done = false;
    View::animate(0.25, [&] { v->alpha = 0; }, [&](bool finished) { done = finished; });
    EXPECT_EQ(v->alpha, 0);
    // Running pending work does not finish the animation; its completion waits for the clock to
    // reach the full 0.25 seconds.
    runUntilIdle();
    EXPECT_FALSE(done);
    advance(0.24);
    EXPECT_FALSE(done);
    advance(0.01);
    EXPECT_TRUE(done);
}

TEST_F(ViewTest, ButtonTitlesFallBackByStateAndActionsHoldTheirTargetWeakly) {
    auto button = std::make_shared<Button>(Rect{0, 0, 100, 40});
    button->setTitle("Save", ControlStates::normal);
    button->setTitle("Saved", ControlStates::selected);
    EXPECT_EQ(button->currentTitle(), "Save");
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "Saved");
    // No title was set for this combination, so the lookup falls back to the one for selected.
    EXPECT_EQ(button->title(ControlStates::selected | ControlStates::highlighted), "Saved");
    button->setEnabled(false);
    // Disabled has no title of its own and falls back to normal, while the label still shows
    // "Saved" because the button remains selected.
    EXPECT_EQ(button->title(ControlStates::disabled), "Save");
    EXPECT_EQ(button->titleLabel()->text(), "Saved");

    struct Target {
        int taps = 0;
        void tapped(Control&) { ++taps; }
    };
    auto target = std::make_shared<Target>();
    button->addTarget(target, &Target::tapped, ControlEvent::touchUpInside);
    button->sendActions(ControlEvent::touchUpInside);
    // The target is registered for another event, so the count must stay at 1.
    button->sendActions(ControlEvent::valueChanged);
    EXPECT_EQ(target->taps, 1);
    std::weak_ptr<Target> weak = target;
    target.reset();
    EXPECT_TRUE(weak.expired());  // the button did not keep it
    // Nothing is asserted after this: the send must simply pass over a target that no longer
    // exists.
    button->sendActions(ControlEvent::touchUpInside);
}

// Limits the text to three characters, judged on the result of the edit rather than on its length,
// so replacing a character in a full field is still allowed. The range is recorded before the
// verdict, so refused edits appear in the list too.
class LimitingDelegate : public TextFieldDelegate {
public:
    bool shouldChangeCharacters(TextField& f, CharacterRange r, const std::string& s) override {
        asked.push_back(r);
        return characterCount(replacingCharacters(f.text(), r, s)) <= 3;
    }
    std::vector<CharacterRange> asked;
};

TEST_F(ViewTest, TextFieldEditingAsksItsDelegateAndBringsTheKeyboard) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto field = std::make_shared<TextField>(Rect{0, 0, 100, 30});
    auto delegate = std::make_shared<LimitingDelegate>();
    field->setDelegate(delegate);
    std::vector<std::string> events;
    field->addTarget([&](Control&) { events.push_back("changed"); }, ControlEvent::editingChanged);
    field->addTarget([&](Control&) { events.push_back("end"); }, ControlEvent::editingDidEnd);
    std::vector<double> keyboardTops;
    auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        kKeyboardWillChangeFrameNotification, [&](const auto& n) {
            keyboardTops.push_back(readKeyboardChange(n).endFrame->minY());
        });

    EXPECT_FALSE(field->becomeFirstResponder());  // not in a window
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->insertText("a"));
    EXPECT_TRUE(field->insertText("ä"));
    EXPECT_TRUE(field->insertText("c"));
    EXPECT_FALSE(field->insertText("d"));
    EXPECT_EQ(field->text(), "aäc");
    // The field holds three characters, though "ä" takes two bytes in UTF-8, so the refused
    // insertion is asked for at 3, not 4, and replaces nothing.
    EXPECT_EQ(delegate->asked.back(), (CharacterRange{3, 0}));  // counted in characters
    field->setText("xyz");  // in code: no event
    field->removeFromSuperview();  // leaving the window ends editing
    // Neither the refused "d" nor the text set in code adds a "changed".
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "changed", "changed", "end"}));
    // The top edge is at 407 when editing begins and 667 when it ends; the failed first attempt to
    // focus posts nothing.
    EXPECT_EQ(keyboardTops, (std::vector<double>{667 - 260, 667}));
}

TEST_F(ViewTest, ShapeLayerPathsAndSegmentTitles) {
    // A radius of 13.5 exceeds half the side of 18, so it is cut to 9, which makes the rounded
    // square a circle.
    auto path = BezierPath::roundedRect({6, 6, 18, 18}, 13.5);
    EXPECT_TRUE(path.isCircle());
    EXPECT_DOUBLE_EQ(path.effectiveCornerRadius(), 9);
    SegmentedControl segments({"Female", "Male"});
    segments.setTitle("Weiblich", 0);
    segments.setTitle("ignored", 5);
    EXPECT_EQ(segments.titleForSegment(0), "Weiblich");
    EXPECT_EQ(segments.numberOfSegments(), 2);
    // An index past the two segments clears the selection instead of being clamped to the last
    // one.
    segments.setSelectedSegmentIndex(7);
    EXPECT_EQ(segments.selectedSegmentIndex(), SegmentedControl::kNoSegment);
}

}  // namespace
