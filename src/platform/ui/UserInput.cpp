/*
 * Plays a person's touches and keystrokes against live views and answers with an outcome and a
 * message instead of throwing. A tap checks that the view can be reached, hit-tests its centre and
 * then climbs the superviews until something responds. Row and item selection scroll first and
 * then go through that same tap, so overlays block them too. Switches, segments, alert buttons and
 * the back button are driven directly, without a hit test. State is changed before the matching
 * event is sent.
 */
#include "platform/ui/UserInput.hpp"

#include "platform/foundation/Utf8Text.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/CollectionView.hpp"
#include "platform/ui/Control.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/MainThread.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/SegmentedControl.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/TextView.hpp"
#include "platform/ui/Window.hpp"

namespace platform::ui {

namespace {

InputOutcome fail(std::string message) { return {false, std::move(message)}; }
InputOutcome done(std::string message) { return {true, std::move(message)}; }

// Walks up from the view that took the touch to the first that responds to it.
InputOutcome deliverTap(const std::shared_ptr<View>& hit, Point inWindow, const std::string& name) {
    // The nearest responder wins. A label inside a table cell has nothing to offer, so the climb
    // goes on to the cell and selects its row. A disabled control ends the climb with a failure,
    // so the row behind it is not selected by accident. `v` holds a reference to the view while
    // its handlers run.
    for (auto v = hit; v; v = v->superview()) {
        if (auto* control = dynamic_cast<Control*>(v.get())) {
            if (!control->isEnabled()) return fail(name + " is disabled");
            // Tested before the general control path: a tap on a text field moves the focus and
            // sends neither touchDown nor touchUpInside.
            if (auto* field = dynamic_cast<TextField*>(control)) {
                if (!field->becomeFirstResponder()) return fail(name + " refused editing");
                return done("focused " + name);
            }
            control->setHighlighted(true);
            control->sendActions(ControlEvent::touchDown);
            // The highlight covers only the touchDown handlers; it is already off when
            // touchUpInside goes out.
            control->setHighlighted(false);
            control->sendActions(ControlEvent::touchUpInside | ControlEvent::primaryActionTriggered);
            return done("tapped " + name);
        }
        for (const auto& g : v->gestureRecognizers()) {
            if (g->isEnabled && dynamic_cast<TapGestureRecognizer*>(g.get())) {
                // `g` refers into the view's own list, which a handler may change, so a copy keeps
                // the recogniser alive through the call. Returning right after also means the loop
                // never continues over a changed list.
                auto keep = g;
                keep->recognize(v->convertFromWindow(inWindow));
                return done("tapped " + name);
            }
        }
        if (auto* text = dynamic_cast<TextView*>(v.get())) {
            if (!text->becomeFirstResponder()) return fail(name + " refused editing");
            return done("focused " + name);
        }
        if (auto* cell = dynamic_cast<TableViewCell*>(v.get())) {
            // A cell counts only when its direct superview is the table and the table knows its
            // index path; otherwise the climb continues upwards.
            if (auto table = std::dynamic_pointer_cast<TableView>(v->superview()))
                if (auto p = table->indexPath(*cell)) {
                    if (!table->userSelectRow(*p)) return fail(name + " cannot be selected");
                    return done("selected " + name);
                }
        }
        if (auto* cell = dynamic_cast<CollectionViewCell*>(v.get())) {
            if (auto collection = std::dynamic_pointer_cast<CollectionView>(v->superview()))
                if (auto p = collection->indexPath(*cell)) {
                    if (!collection->userSelectItem(*p)) return fail(name + " cannot be selected");
                    return done("selected " + name);
                }
        }
    }
    return fail(name + " does not respond to taps");
}

// The alert or action sheet whose view holds `view`, if any.
std::shared_ptr<AlertController> alertAround(View& view) {
    // Starts at the view itself and climbs, because the hit is usually a button or label deep
    // inside the alert's own view.
    for (auto v = view.shared_from_this(); v; v = v->superview())
        if (auto alert = std::dynamic_pointer_cast<AlertController>(v->owner())) return alert;
    return nullptr;
}

// An alert as the person in front of it needs it: what it says and how to answer it.
std::string describeAlert(const AlertController& alert) {
    std::string text = alert.preferredStyle() == AlertController::Style::alert ? "the alert" : "the action sheet";
    if (alert.alertTitle && !alert.alertTitle->empty()) text += " \"" + *alert.alertTitle + "\"";
    text += ": answer it first with alert BUTTON";
    const auto& actions = alert.actions();
    // The separator depends on the position: three actions A, B and C give ": alert A, alert B or
    // alert C", and a single one gives just ": alert A".
    for (std::size_t i = 0; i < actions.size(); ++i)
        text += (i == 0 ? ": " : i + 1 == actions.size() ? " or " : ", ") + ("alert " + actions[i]->title());
    return text;
}

}  // namespace

// Without an identifier, a text view holding "hi" is named textView "hi", and a plain view with no
// text is named "a view".
std::string describeView(const View& view) {
    if (!view.accessibilityIdentifier.empty()) return view.accessibilityIdentifier;
    ElementInfo info;
    view.describe(info);
    return info.text && !info.text->empty() ? info.kind + " \"" + *info.text + "\"" : "a " + info.kind;
}

InputOutcome UserInput::tap(View& view) {
    NV_UI_ASSERT_MAIN();
    std::string name = describeView(view);
    auto window = view.window();
    if (!window || window->isHidden()) return fail(name + " is not on screen");
    // Pending layout must run before the checks below, or the frame and the hit test would use
    // outdated positions.
    window->layoutIfNeeded();
    if (!view.isVisibleOnScreen()) return fail(name + " is hidden");
    Rect r = view.frameInWindow();
    if (r.isEmpty()) return fail(name + " has no size");
    // Only the centre is tried: a view at (0, 0) sized 100 by 40 is touched at (50, 20). An
    // overlay that covers a corner does no harm, while a small one over the centre blocks the tap.
    Point c = r.center();
    if (!window->bounds().contains(c)) return fail(name + " is outside the screen");
    auto hit = window->hitTest(c);
    if (!hit) return fail(name + " does not take touches");
    // A hit inside the view is fine, such as a label in a cell. So is a hit on an ancestor, which
    // happens when the view itself has user interaction off and the touch falls through to its
    // parent. Anything else lies on top.
    if (!hit->isDescendant(view) && !view.isDescendant(*hit)) {
        if (auto alert = alertAround(*hit)) return fail(name + " is under " + describeAlert(*alert));
        return fail(name + " is covered by " + describeView(*hit));
    }
    auto keep = view.shared_from_this();
    return deliverTap(hit, c, name);
}

InputOutcome UserInput::type(View& view, const std::string& text) {
    NV_UI_ASSERT_MAIN();
    std::string name = describeView(view);
    auto keep = view.shared_from_this();
    auto* field = dynamic_cast<TextField*>(&view);
    auto* area = dynamic_cast<TextView*>(&view);
    if (!field && !area) return fail(name + " is no text input");
    if (field && !field->isEnabled()) return fail(name + " is disabled");
    if (!view.isVisibleOnScreen()) return fail(name + " is not on screen");
    // Also where a text view that is not editable is turned away, since only text fields have the
    // enabled check above.
    if (!view.becomeFirstResponder()) return fail(name + " refused editing");
    const std::string& current = field ? field->text() : area->text();
    // The delegate may refuse the clearing too, and that answer is ignored: in a text view the new
    // text then follows the old.
    if (!current.empty()) (void)(field ? field->replaceAll("") : area->replaceAll(""));
    // A keyboard only produces characters: bytes that are no UTF-8 arrive as U+FFFD.
    const std::string typed = foundation::repairedUtf8(text);
    if (typed.empty()) return done("typed into " + name);
    auto insert = [&](const std::string& piece) { return field ? field->insertText(piece) : area->insertText(piece); };
    // The whole text in one edit, as a paste or the keyboard's suggestion bar gives it: typing
    // costs the text's length, not its square.
    if (insert(typed)) return done("typed into " + name);
    // The delegate refused it as a whole: offer it one character at a time, as a person types,
    // so that a field limited to N characters takes the first N.
    std::size_t accepted = 0;
    // A refused character does not stop the loop. A delegate that allows only digits, offered
    // "a1b2", takes 2 of 4 characters. The outcome is still ok, even when none were accepted; the
    // message carries the count.
    auto characters = splitCharacters(typed);
    for (const auto& ch : characters)
        if (insert(ch)) ++accepted;
    if (accepted < characters.size())
        return done(name + " took " + std::to_string(accepted) + " of " + std::to_string(characters.size()) +
                    " characters");
    return done("typed into " + name);
}

// Works on text fields only, and only on the one that already has the focus; it does not focus the
// field itself.
InputOutcome UserInput::pressReturn(View& view) {
    auto* field = dynamic_cast<TextField*>(&view);
    if (!field) return fail(describeView(view) + " is no text field");
    if (!field->isFirstResponder()) return fail(describeView(view) + " is not being edited");
    field->returnKey();
    return done("pressed return in " + describeView(view));
}

InputOutcome UserInput::setSwitch(Switch& control, bool on) {
    NV_UI_ASSERT_MAIN();
    std::string name = describeView(control);
    if (!control.isVisibleOnScreen()) return fail(name + " is not on screen");
    if (!control.isEnabled()) return fail(name + " is disabled");
    // Asking for the state it already has succeeds without sending valueChanged, so handlers run
    // only on a real change.
    if (control.isOn() == on) return done(name + " is already " + (on ? "on" : "off"));
    control.setOn(on, true);
    control.sendActions(ControlEvent::valueChanged);
    return done("switched " + name + (on ? " on" : " off"));
}

InputOutcome UserInput::chooseSegment(SegmentedControl& control, int segment) {
    NV_UI_ASSERT_MAIN();
    std::string name = describeView(control);
    if (!control.isVisibleOnScreen()) return fail(name + " is not on screen");
    // The range check comes before the per-segment query, so that one only sees a valid index:
    // with 3 segments, 0 to 2.
    if (segment < 0 || segment >= control.numberOfSegments())
        return fail(name + " has no segment " + std::to_string(segment));
    if (!control.isEnabled() || !control.isEnabledForSegment(segment)) return fail(name + " is disabled");
    if (control.selectedSegmentIndex() == segment) return done(name + " already shows segment " + std::to_string(segment));
    control.setSelectedSegmentIndex(segment);
    control.sendActions(ControlEvent::valueChanged);
    return done("chose segment " + std::to_string(segment) + " of " + name);
}

InputOutcome UserInput::selectRow(TableView& table, IndexPath p) {
    NV_UI_ASSERT_MAIN();
    std::string name = describeView(table);
    if (!table.isVisibleOnScreen()) return fail(name + " is not on screen");
    table.layoutIfNeeded();
    if (p.row < 0 || p.row >= table.numberOfRows(p.section))
        return fail(name + " has no row " + std::to_string(p.row) + " in section " + std::to_string(p.section));
    // Scrolling comes before the cell is fetched, because a row out of view may have no cell to
    // tap.
    table.scrollToRow(p, TableView::ScrollPosition::none, false);
    auto cell = table.cellForRow(p);
    if (!cell) return fail(name + " did not show row " + std::to_string(p.row));
    // The tap lands on the cell's centre, so an enabled control sitting there takes it and the row
    // is not selected.
    return tap(*cell);
}

InputOutcome UserInput::selectItem(CollectionView& collection, IndexPath p) {
    NV_UI_ASSERT_MAIN();
    std::string name = describeView(collection);
    if (!collection.isVisibleOnScreen()) return fail(name + " is not on screen");
    collection.layoutIfNeeded();
    if (p.row < 0 || p.row >= collection.numberOfItems(p.section))
        return fail(name + " has no item " + std::to_string(p.row) + " in section " + std::to_string(p.section));
    // Same order as for rows: scroll, fetch the cell, then tap it at its centre.
    collection.scrollToItem(p);
    auto cell = collection.cellForItem(p);
    if (!cell) return fail(name + " did not show item " + std::to_string(p.row));
    return tap(*cell);
}

InputOutcome UserInput::tapAlertButton(Window& window, const std::string& title) {
    NV_UI_ASSERT_MAIN();
    // The alert must be the top controller. The button is then performed through the controller,
    // so its place on the screen does not matter.
    auto alert = std::dynamic_pointer_cast<AlertController>(window.topViewController());
    if (!alert) return fail("no alert is showing");
    auto action = alert->action(title);
    if (!action) {
        std::string buttons;
        // Builds a quoted list for the message, such as "OK", "Cancel".
        for (const auto& a : alert->actions()) buttons += (buttons.empty() ? "\"" : ", \"") + a->title() + "\"";
        return fail("the alert has no button \"" + title + "\" (buttons: " + buttons + ")");
    }
    if (!alert->performAction(action)) return fail("the alert's button \"" + title + "\" is disabled");
    return done("tapped alert button \"" + title + "\"");
}

InputOutcome UserInput::goBack(Window& window) {
    NV_UI_ASSERT_MAIN();
    auto top = window.topViewController();
    if (std::dynamic_pointer_cast<AlertController>(top)) return fail("an alert is showing");
    std::shared_ptr<NavigationController> target;
    // The climb goes on after a match, so with nested navigation controllers the innermost one is
    // popped.
    for (auto c = top; c; c = c->contentViewController())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(c)) target = nav;
    // A stack of one has only its root and nothing to return to. The size is tested first, so the
    // top controller is not touched on an empty stack.
    if (!target || target->viewControllers().size() < 2 ||
        target->topViewController()->navigationItem().hidesBackButton)
        return fail("there is no screen to go back to");
    auto popped = target->popViewController(true);
    return done("went back from " + popped->className());
}

}  // namespace platform::ui
