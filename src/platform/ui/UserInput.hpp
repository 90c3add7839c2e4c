#pragma once
// The simulated user: what a person's finger and keyboard do, for tests and the text screen's
// commands. Kept apart from the toolkit's own API. Each action reports whether it reached its
// target, with a message that says why not (hidden, covered by an overlay, disabled, …).
#include <string>

#include "platform/ui/Geometry.hpp"

namespace platform::ui {

class View;
class Window;
class Switch;
class SegmentedControl;
class TableView;
class CollectionView;

struct InputOutcome {
    bool ok = false;
    std::string message;
};

class UserInput {
public:
    // A tap at the centre of the view, delivered to whatever takes it there (hit-testing):
    // a control's touchUpInside, a tap recogniser, a table or collection cell's selection, a
    // text input's editing. Fails when the view is hidden, has no size, or is covered.
    static InputOutcome tap(View& view);
    // Focuses the text field or text view, clears it and types the text (as UTF-8, anything
    // else as U+FFFD) in one edit through the delegate; when the delegate refuses the whole,
    // one character at a time.
    static InputOutcome type(View& view, const std::string& text);
    // The return key of the focused field.
    static InputOutcome pressReturn(View& view);
    static InputOutcome setSwitch(Switch& control, bool on);
    static InputOutcome chooseSegment(SegmentedControl& control, int segment);
    // Scrolls the row into view and taps it.
    static InputOutcome selectRow(TableView& table, IndexPath indexPath);
    static InputOutcome selectItem(CollectionView& collection, IndexPath indexPath);
    // Taps the button of the alert (or action sheet) shown on top.
    static InputOutcome tapAlertButton(Window& window, const std::string& title);
    // The navigation back button of the screen on top.
    static InputOutcome goBack(Window& window);
};

// How the text screen names a view in messages: its identifier, else its kind.
std::string describeView(const View& view);

}  // namespace platform::ui
