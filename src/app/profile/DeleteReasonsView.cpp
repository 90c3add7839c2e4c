/*
 * Implements the reasons popup: the texts of the reasons, the radio group's behaviour, and the
 * builder that lays the popup out for its nib name. A tap goes from a radio button through its
 * action to choose, which updates the group and tells the delegate; OK and Cancel reach the
 * delegate directly. The button tags tie the parts together, since they pick the caption while
 * building and are the index reported afterwards.
 */
#include "app/profile/DeleteReasonsView.hpp"

#include "app/common/InspectableLocalization.hpp"
#include "app/common/RadioButton.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Nib.hpp"
#include "platform/ui/Screen.hpp"

namespace norvanta {

using namespace platform::ui;

namespace {
// In tag order: the builder takes the caption for tag n from entry n - 1, so a reordering here
// changes which text stands beside which button.
constexpr SelectedReason kReasons[] = {SelectedReason::firstReason, SelectedReason::secondReason,
                                       SelectedReason::thirdReason, SelectedReason::fourthReason,
                                       SelectedReason::fifthReason};
}  // namespace

// Each text is both the localisation key of a caption and the value reported to the delegate,
// which looks it up again for its button title. Rewording one therefore needs a matching key in
// the translations.
std::string rawValue(SelectedReason reason) {
    switch (reason) {
        case SelectedReason::firstReason: return "Found somebody thank you for the app";
        case SelectedReason::secondReason: return "Technical problems";
        case SelectedReason::thirdReason: return "Idea of the app is not working";
        case SelectedReason::fourthReason: return "Bad messages from other users";
        case SelectedReason::fifthReason: return "No answer from others users";
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast.
    return {};
}

// The comparison is exact, including case: "Technical problems" gives secondReason, while a
// translated text or the Cancel placeholder gives nothing.
std::optional<SelectedReason> selectedReasonFrom(std::string_view raw) {
    for (auto reason : kReasons)
        if (rawValue(reason) == raw) return reason;
    return std::nullopt;
}

DeleteReasonsView::DeleteReasonsView(Rect frame) : View(frame) {}

void DeleteReasonsView::describe(ElementInfo& info) const {
    View::describe(info);
    info.kind = "popup";
}

void DeleteReasonsView::choose(Control& sender, SelectedReason reason) {
    // Toggled before the test below, so an unselected state there means that the tap cleared the
    // current choice. With the second reason selected, a tap on the fourth turns it on, reports
    // tag 4 and then clears the other buttons.
    sender.setSelected(!sender.isSelected());
    if (!sender.isSelected()) return;
    if (auto d = delegate.lock()) d->reasonSelected(rawValue(reason), sender.tag);
    for (const auto& b : {btnFirst, btnSecond, btnThird, btnFourth, btnFive})
        if (b && b.get() != &sender) b->setSelected(false);
}

void DeleteReasonsView::firstButtonAction(Control& s) { choose(s, SelectedReason::firstReason); }
void DeleteReasonsView::secondButtonAction(Control& s) { choose(s, SelectedReason::secondReason); }
void DeleteReasonsView::thirdButtonAction(Control& s) { choose(s, SelectedReason::thirdReason); }
void DeleteReasonsView::fourthButtonAction(Control& s) { choose(s, SelectedReason::fourthReason); }
void DeleteReasonsView::fifthButtonAction(Control& s) { choose(s, SelectedReason::fifthReason); }

void DeleteReasonsView::OkAction(Control&) {
    if (auto d = delegate.lock()) d->dismissView();
}

void DeleteReasonsView::cancelAction(Control& sender) {
    // One strong reference covers both calls, so the delegate cannot disappear between the report
    // and the request to close.
    auto d = delegate.lock();
    if (!d) return;
    d->reasonSelected(kNoReasonChosen, sender.tag);
    d->dismissView();
}

namespace {

// Returns the popup with its outlets and actions connected but no delegate; whoever loads it sets
// that.
std::shared_ptr<View> buildDeleteReasonsView() {
    const Rect screen = Screen::main().bounds();
    const double width = screen.size.width;
    auto popup = std::make_shared<DeleteReasonsView>(screen);
    popup->accessibilityIdentifier = "DeleteReasonsView";
    popup->backgroundColor = Color::black().withAlphaComponent(0.5);
    auto box = std::make_shared<View>(Rect{20, 120, width - 40, 360});
    box->accessibilityIdentifier = "contentView";
    box->backgroundColor = Color::white();
    popup->addSubview(box);

    auto title = std::make_shared<Label>(Rect{16, 12, width - 72, 28});
    title->accessibilityIdentifier = "lblReasonsTitle";
    xibLocKey(*title, std::string("Why are you leaving?"));
    box->addSubview(title);

    using Action = void (DeleteReasonsView::*)(Control&);
    // Pairs each outlet with its action through member pointers, so one loop can build and connect
    // all the rows.
    struct Row {
        std::shared_ptr<RadioButton> DeleteReasonsView::*outlet;
        const char* radio;
        const char* caption;
        Action action;
    };
    const Row rows[] = {
        {&DeleteReasonsView::btnFirst, "btnFirst", "lblFirst", &DeleteReasonsView::firstButtonAction},
        {&DeleteReasonsView::btnSecond, "btnSecond", "lblSecond", &DeleteReasonsView::secondButtonAction},
        {&DeleteReasonsView::btnThird, "btnThird", "lblThird", &DeleteReasonsView::thirdButtonAction},
        {&DeleteReasonsView::btnFourth, "btnFourth", "lblFourth", &DeleteReasonsView::fourthButtonAction},
        {&DeleteReasonsView::btnFive, "btnFive", "lblFive", &DeleteReasonsView::fifthButtonAction},
    };
    // Rows start at 52, 96, 140, 184 and 228; the last ends at 260, clear of the buttons at 300. A
    // sixth row would start at 272, end at 304 and overlap them.
    double y = 52;
    int tag = 1;
    for (const auto& row : rows) {
        auto radio = RadioButton::fromInterface({16, y + 4, 24, 24});
        radio->accessibilityIdentifier = row.radio;
        radio->tag = tag;
        radio->addTarget(popup, row.action, ControlEvent::touchUpInside);
        box->addSubview(radio);
        (*popup).*row.outlet = radio;
        auto caption = std::make_shared<Label>(Rect{48, y, width - 104, 32});
        caption->accessibilityIdentifier = row.caption;
        xibLocKey(*caption, rawValue(kReasons[tag - 1]));
        box->addSubview(caption);
        y += 44;
        ++tag;
    }
    auto cancel = std::make_shared<Button>(Rect{16, 300, (width - 88) / 2, 40});
    cancel->accessibilityIdentifier = "btnCancel";
    // Lies outside the radio buttons' tags 1 to 5, so a stored Cancel cannot be taken for a reason
    // when the popup opens again.
    cancel->tag = DeleteReasonsView::kCancelTag;
    xibLocKey(*cancel, std::string("Cancel"));
    cancel->addTarget(popup, &DeleteReasonsView::cancelAction, ControlEvent::touchUpInside);
    box->addSubview(cancel);
    // On a screen 375 wide both buttons are 143.5 wide: Cancel spans 16 to 159.5 and OK 183.5 to
    // 327, inside a box of 335.
    auto ok = std::make_shared<Button>(Rect{width / 2 - 4, 300, (width - 88) / 2, 40});
    ok->accessibilityIdentifier = "btnOk";
    ok->tag = 6;
    xibLocKey(*ok, std::string("OK"));
    ok->addTarget(popup, &DeleteReasonsView::OkAction, ControlEvent::touchUpInside);
    box->addSubview(ok);
    return popup;
}

}  // namespace

// Hands over the builder rather than a finished popup, so it must run before the name is first
// loaded.
void registerDeleteReasonsViewNib() { NibRegistry::shared().registerNib(DeleteReasonsView::kNibName, buildDeleteReasonsView); }

}  // namespace norvanta
