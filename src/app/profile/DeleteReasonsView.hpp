#pragma once
// The deletion reasons popup (nib "DeleteReasonsView"): five reasons as one radio group, OK
// and Cancel. A tap that leaves its reason selected reports it at once with the button's tag;
// a tap on the selected reason clears it and reports nothing; Cancel reports the placeholder
// "Click here for pre-defined reasons" with its own tag, then asks to be closed; OK only asks
// to be closed. The popup never removes itself. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/View.hpp"

namespace platform::ui {
class Control;
}

namespace norvanta {

class RadioButton;

enum class SelectedReason { firstReason, secondReason, thirdReason, fourthReason, fifthReason };
std::string rawValue(SelectedReason reason);
std::optional<SelectedReason> selectedReasonFrom(std::string_view raw);

// What Cancel reports in place of a reason.
inline constexpr const char* kNoReasonChosen = "Click here for pre-defined reasons";

class ReasonsDelegate {
public:
    virtual ~ReasonsDelegate() = default;
    // The reason's text (a raw value, or the placeholder after Cancel) and the button's tag.
    virtual void reasonSelected(const std::string& reason, int index) = 0;
    virtual void dismissView() = 0;
};

class DeleteReasonsView : public platform::ui::View {
public:
    static constexpr const char* kNibName = "DeleteReasonsView";
    // The tags the nib gives: the five reasons 1 to 5, OK 6, Cancel 7.
    static constexpr int kCancelTag = 7;

    explicit DeleteReasonsView(platform::ui::Rect frame);

    // The screen told of every choice; held weakly (the screen owns the popup's superview).
    std::weak_ptr<ReasonsDelegate> delegate;
    std::shared_ptr<RadioButton> btnFirst;
    std::shared_ptr<RadioButton> btnSecond;
    std::shared_ptr<RadioButton> btnThird;
    std::shared_ptr<RadioButton> btnFourth;
    std::shared_ptr<RadioButton> btnFive;
    int selectedReasonIndex = 0;

    void firstButtonAction(platform::ui::Control& sender);
    void secondButtonAction(platform::ui::Control& sender);
    void thirdButtonAction(platform::ui::Control& sender);
    void fourthButtonAction(platform::ui::Control& sender);
    void fifthButtonAction(platform::ui::Control& sender);
    void OkAction(platform::ui::Control& sender);
    void cancelAction(platform::ui::Control& sender);

    void describe(platform::ui::ElementInfo& info) const override;

private:
    void choose(platform::ui::Control& sender, SelectedReason reason);
};

// Registers the nib "DeleteReasonsView".
void registerDeleteReasonsViewNib();

}  // namespace norvanta
