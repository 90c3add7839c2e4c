/*
 * Builds the about-text popup in code and reports its two buttons to the owner. The builder
 * creates the views, connects the outlets, ties the box to a spacer at the bottom and wires the
 * buttons. After that the owner sets the delegate and the text, and calls tappedMethod() if the
 * text is the placeholder. The first tap then clears it, and the recogniser removes itself.
 */
#include "app/widgets/YourStoryView.hpp"

#include "app/common/InspectableLocalization.hpp"
#include "app/common/Localisation.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/Nib.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/TextView.hpp"

namespace norvanta {

using namespace platform::ui;

YourStoryView::YourStoryView(Rect frame) : View(frame), tapLbl(std::make_shared<GestureRecognizer>()) {}

void YourStoryView::doneBtnTapped(Control&) {
    // A popup without its text view still reports the tap, with an empty text; a delegate that is
    // gone gets nothing.
    if (auto owner = delegate.lock()) owner->getTextFromStory(txtView ? txtView->text() : "");
}

void YourStoryView::cancelBtnTapped(Control&) {
    if (auto owner = delegate.lock()) owner->cancelTapped(txtView ? txtView->text() : "");
}

void YourStoryView::tappedMethod() {
    if (!txtView) return;
    // The previous recogniser goes first, so arming twice does not leave two of them on the text
    // view.
    if (tapLbl) txtView->removeGestureRecognizer(tapLbl);
    tapLbl = std::make_shared<TapGestureRecognizer>();
    // Captured weakly: the popup holds the recogniser, which holds this handler, so a strong
    // pointer would close a cycle and keep the popup alive.
    tapLbl->addTarget([weak = std::weak_ptr<View>(shared_from_this())](GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<YourStoryView>(weak.lock())) self->tappedOnTextView();
    });
    txtView->addGestureRecognizer(tapLbl);
}

void YourStoryView::tappedOnTextView() {
    // Compares with the placeholder in the current language, so the owner has to insert exactly
    // that string. Any other text is the user's own: it stays, and the recogniser stays armed.
    if (!txtView || txtView->text() != languageSelectedStringForKey("Please type here")) return;
    txtView->becomeFirstResponder();
    txtView->setText("");
    // Disarmed after the first clearing, so later taps just place the cursor.
    if (tapLbl) txtView->removeGestureRecognizer(tapLbl);
}

void YourStoryView::describe(ElementInfo& info) const {
    View::describe(info);
    info.kind = "popup";
}

namespace {

std::shared_ptr<View> buildYourStoryView() {
    const Rect screen = Screen::main().bounds();
    const double width = screen.size.width;
    auto popup = std::make_shared<YourStoryView>(screen);
    popup->accessibilityIdentifier = "YourStoryView";
    popup->backgroundColor = Color::black().withAlphaComponent(0.5);

    auto box = std::make_shared<View>(Rect{20, 120, width - 40, 300});
    box->accessibilityIdentifier = "contentView";
    box->backgroundColor = Color::white();
    popup->addSubview(box);
    popup->contentView = box;

    // The box is width - 40 wide, so width - 72 leaves 16 points on both sides: at 375 the box has
    // 335 and the title 303.
    auto title = std::make_shared<Label>(Rect{16, 12, width - 72, 28});
    title->accessibilityIdentifier = "lblStoryTitle";
    xibLocKey(*title, std::string("About me"));
    box->addSubview(title);

    auto text = std::make_shared<TextView>(Rect{16, 48, width - 72, 180});
    text->accessibilityIdentifier = "txtView";
    box->addSubview(text);
    popup->txtView = text;

    auto cancel = std::make_shared<Button>(Rect{16, 244, (width - 88) / 2, 40});
    cancel->accessibilityIdentifier = "btnCancel";
    xibLocKey(*cancel, std::string("Cancel"));
    box->addSubview(cancel);

    auto done = std::make_shared<Button>(Rect{width / 2 - 4, 244, (width - 88) / 2, 40});
    done->accessibilityIdentifier = "btnDone";
    xibLocKey(*done, std::string("Done"));
    box->addSubview(done);
    popup->btnDone = done;

    // The content box hangs above a spacer at the bottom whose height follows the keyboard.
    auto spacer = std::make_shared<View>(Rect{0, screen.size.height, width, 0});
    // Lets touches pass through the spacer once it has grown.
    spacer->isUserInteractionEnabled = false;
    popup->addSubview(spacer);
    // The owner sets this height to move the box. On a screen 812 high, height 0 puts the box at
    // 392 to 692; height 300 moves it up to 92 to 392.
    popup->bottomSpaceConstraint = LayoutConstraint::fixed(spacer, LayoutAttribute::height, 0);
    // The box is 300 high, so -72 ends the text at 228, which matches its frame (48 + 180) and
    // keeps it above the buttons at 244.
    popup->txtBottomConstraint = LayoutConstraint::make(text, LayoutAttribute::bottom, box, LayoutAttribute::bottom, -72);
    LayoutConstraint::activate({
        popup->bottomSpaceConstraint,
        LayoutConstraint::make(spacer, LayoutAttribute::bottom, popup, LayoutAttribute::bottom),
        LayoutConstraint::make(box, LayoutAttribute::bottom, spacer, LayoutAttribute::top, -120),
        LayoutConstraint::fixed(box, LayoutAttribute::height, 300),
        popup->txtBottomConstraint,
    });

    cancel->addTarget(popup, &YourStoryView::cancelBtnTapped, ControlEvent::touchUpInside);
    done->addTarget(popup, &YourStoryView::doneBtnTapped, ControlEvent::touchUpInside);
    return popup;
}

}  // namespace

void registerYourStoryViewNib() { NibRegistry::shared().registerNib(YourStoryView::kNibName, buildYourStoryView); }

}  // namespace norvanta
