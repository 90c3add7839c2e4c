/*
 * Builds the colour chooser in code and runs its radio-group behaviour. The table kSwatches drives
 * the building: each entry gives one button its outlet, colour, tag and action. A tap goes through
 * that colour's action into choose, which flips the selection, reports to the delegate and then
 * clears the other buttons. registerColorViewNib has to run before the chooser is loaded by its
 * nib name, since it ties that name to buildColorView.
 */
#include "app/notifications/ColorView.hpp"

#include <array>

#include "app/common/InspectableLocalization.hpp"
#include "app/common/RadioButton.hpp"
#include "app/common/Theme.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Nib.hpp"
#include "platform/ui/Screen.hpp"

namespace norvanta {

using namespace platform::ui;

ColorView::ColorView(Rect frame) : View(frame) {}

void ColorView::okAction(Control&) {
    // The owner is held weakly, so a tap after it has gone does nothing.
    if (auto owner = delegate.lock()) owner->dismissView();
}

void ColorView::cancelAction(Control&) {
    if (auto owner = delegate.lock()) owner->dismissView();
}

void ColorView::greenAction(Control& sender) { choose(sender, "Green"); }
void ColorView::blueAction(Control& sender) { choose(sender, "Blue"); }
void ColorView::redAction(Control& sender) { choose(sender, "Red"); }
void ColorView::orangeAction(Control& sender) { choose(sender, "Orange"); }
void ColorView::cyanAction(Control& sender) { choose(sender, "Cyan"); }
void ColorView::magentaAction(Control& sender) { choose(sender, "Magenta"); }
void ColorView::whiteAction(Control& sender) { choose(sender, "White"); }

void ColorView::choose(Control& sender, const char* name) {
    // The toggle comes first and the new state decides the rest: an unselected button becomes
    // selected and goes on, a selected one ends in the return below.
    sender.setSelected(!sender.isSelected());
    // The selected colour tapped again: nothing is selected any more, nothing reported.
    if (!sender.isSelected()) return;
    // Reported first; the delegate may close the chooser meanwhile, which only animates.
    if (auto owner = delegate.lock()) owner->selctedColor(sender.tag, name);
    // An outlet that was never connected is skipped. The sender is left out, or it would lose the
    // selection it has just gained.
    for (const auto& button : {btngreen, btnblue, btnred, btnorange, btncyan, btnmagenta, btnwhite})
        if (button && button.get() != &sender) button->setSelected(false);
}

void ColorView::describe(ElementInfo& info) const {
    View::describe(info);
    info.kind = "popup";
}

namespace {

// One colour of the panel. The two member pointers let a single loop fill a different outlet and
// connect a different action for each colour.
struct Swatch {
    const char* outlet;
    const char* name;
    const char* hex;
    int tag;
    std::shared_ptr<RadioButton> ColorView::*field;
    void (ColorView::*action)(Control&);
};

// In the order of the colour list, as the panel shows them.
const std::array<Swatch, 7> kSwatches{{
    {"btngreen", "Green", "#008000", 0, &ColorView::btngreen, &ColorView::greenAction},
    {"btnred", "Red", "#FF0000", 1, &ColorView::btnred, &ColorView::redAction},
    {"btnblue", "Blue", "#0000FF", 2, &ColorView::btnblue, &ColorView::blueAction},
    {"btnorange", "Orange", "#FFA500", 3, &ColorView::btnorange, &ColorView::orangeAction},
    {"btncyan", "Cyan", "#00FFFF", 4, &ColorView::btncyan, &ColorView::cyanAction},
    {"btnmagenta", "Magenta", "#FF00FF", 5, &ColorView::btnmagenta, &ColorView::magentaAction},
    {"btnwhite", "White", "#FFFFFF", 6, &ColorView::btnwhite, &ColorView::whiteAction},
}};

std::shared_ptr<View> buildColorView() {
    const Rect screen = Screen::main().bounds();
    const double width = screen.size.width;
    auto chooser = std::make_shared<ColorView>(screen);
    chooser->accessibilityIdentifier = "ColorView";
    chooser->backgroundColor = Color::black().withAlphaComponent(0.5);

    const double rowHeight = 40;
    // 60 for the title area, seven rows of 40 and 64 for the button area give 404; on a screen 568
    // high the panel then starts at (568 - 404) / 2 = 82.
    const double panelHeight = 60 + rowHeight * kSwatches.size() + 64;
    auto panel = std::make_shared<View>(Rect{30, (screen.size.height - panelHeight) / 2, width - 60, panelHeight});
    panel->accessibilityIdentifier = "colorPanel";
    panel->backgroundColor = Color::white();
    chooser->addSubview(panel);

    auto title = std::make_shared<Label>(Rect{16, 12, width - 92, 32});
    title->accessibilityIdentifier = "lblColorTitle";
    xibLocKey(*title, std::string("Light colour"));
    panel->addSubview(title);

    double y = 60;
    for (const auto& swatch : kSwatches) {
        // The button is 28 high and starts 6 below the top of its row of 40, which centres it.
        auto button = RadioButton::fromInterface({16, y + 6, 28, 28});
        button->accessibilityIdentifier = swatch.outlet;
        // choose reports this tag as the index, so it must stay the colour's position in the
        // owner's colour list.
        button->tag = swatch.tag;
        button->setOuterCircleColor(colorFromHexString(swatch.hex));
        button->addTarget(chooser, swatch.action, ControlEvent::touchUpInside);
        panel->addSubview(button);
        (*chooser).*(swatch.field) = button;

        auto label = std::make_shared<Label>(Rect{56, y, width - 132, rowHeight});
        label->accessibilityIdentifier = std::string("lbl") + swatch.name;
        xibLocKey(*label, std::string(swatch.name));
        panel->addSubview(label);
        y += rowHeight;
    }

    // The panel is width - 60 wide and three gaps of 16 take another 48, hence 108. On a width of
    // 320 each button is 106 wide: Cancel spans 16 to 122 and OK 138 to 244 in a panel of 260.
    const double buttonWidth = (width - 108) / 2;
    // After seven rows y is 340, so the buttons span 352 to 392 and leave 12 below them.
    auto cancel = std::make_shared<Button>(Rect{16, y + 12, buttonWidth, 40});
    cancel->accessibilityIdentifier = "btnCancel";
    xibLocKey(*cancel, std::string("Cancel"));
    cancel->addTarget(chooser, &ColorView::cancelAction, ControlEvent::touchUpInside);
    panel->addSubview(cancel);

    auto ok = std::make_shared<Button>(Rect{32 + buttonWidth, y + 12, buttonWidth, 40});
    ok->accessibilityIdentifier = "btnOk";
    xibLocKey(*ok, std::string("OK"));
    ok->addTarget(chooser, &ColorView::okAction, ControlEvent::touchUpInside);
    panel->addSubview(ok);
    return chooser;
}

}  // namespace

void registerColorViewNib() { NibRegistry::shared().registerNib(ColorView::kNibName, buildColorView); }

}  // namespace norvanta
