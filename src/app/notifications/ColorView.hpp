#pragma once
// The light colour chooser: seven colour buttons that behave as one radio group, with OK and
// Cancel, laid over the notification settings screen (nib "ColorView"). It stores nothing:
// selecting a colour reports its index (the button's tag, the position in the screen's colour
// list) to the delegate at once; tapping the selected colour again deselects it and reports
// nothing. OK and Cancel both only ask the delegate to close the chooser. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/View.hpp"

namespace platform::ui {
class Control;
}

namespace norvanta {

class RadioButton;

// The chooser's owner.
class ChooseColorDelegate {
public:
    virtual ~ChooseColorDelegate() = default;
    // The chooser asks to be closed (OK or Cancel).
    virtual void dismissView() = 0;
    // A colour button has just become selected: its tag and its English colour name.
    virtual void selctedColor(int index, const std::string& name) = 0;
};

class ColorView : public platform::ui::View {
public:
    static constexpr const char* kNibName = "ColorView";

    explicit ColorView(platform::ui::Rect frame);

    // Outlets, connected by the nib; the tags follow the colour list: green 0, red 1, blue 2,
    // orange 3, cyan 4, magenta 5, white 6.
    std::shared_ptr<RadioButton> btngreen;
    std::shared_ptr<RadioButton> btnblue;
    std::shared_ptr<RadioButton> btnred;
    std::shared_ptr<RadioButton> btnorange;
    std::shared_ptr<RadioButton> btncyan;
    std::shared_ptr<RadioButton> btnmagenta;
    std::shared_ptr<RadioButton> btnwhite;
    // The stored index, written by the owner before it preselects a button.
    int selctedLedColourIndex = 0;
    // The owner, held weakly.
    std::weak_ptr<ChooseColorDelegate> delegate;

    void okAction(platform::ui::Control& sender);
    void cancelAction(platform::ui::Control& sender);
    void greenAction(platform::ui::Control& sender);
    void blueAction(platform::ui::Control& sender);
    void redAction(platform::ui::Control& sender);
    void orangeAction(platform::ui::Control& sender);
    void cyanAction(platform::ui::Control& sender);
    void magentaAction(platform::ui::Control& sender);
    void whiteAction(platform::ui::Control& sender);

    void describe(platform::ui::ElementInfo& info) const override;

private:
    // The selection rule, for the tapped button and its colour name.
    void choose(platform::ui::Control& sender, const char* name);
};

// Registers the nib "ColorView" with the nib registry.
void registerColorViewNib();

}  // namespace norvanta
