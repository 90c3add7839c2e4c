#pragma once
// The about-text popup: a text view with Done and Cancel over the whole screen of its owner
// (the profile-completion and own-profile screens). It reports both buttons to its owner with
// the text unchanged and leaves closing, animating and keeping the text to the owner. Its one
// behaviour of its own: opened with the placeholder, the first tap into the text clears it
// and starts editing. Built from the nib "YourStoryView" (registerYourStoryViewNib()).
// Main thread only.
#include <memory>
#include <string>

#include "platform/ui/View.hpp"

namespace platform::ui {
class Button;
class Control;
class GestureRecognizer;
class LayoutConstraint;
class TextView;
}  // namespace platform::ui

namespace norvanta {

// The owner of the popup.
class StoryDelegate {
public:
    virtual ~StoryDelegate() = default;
    // Done was tapped.
    virtual void getTextFromStory(const std::string& text) = 0;
    // Cancel was tapped.
    virtual void cancelTapped(const std::string& text) = 0;
};

class YourStoryView : public platform::ui::View {
public:
    static constexpr const char* kNibName = "YourStoryView";

    explicit YourStoryView(platform::ui::Rect frame);

    // A plain recogniser attached to nothing until tappedMethod() replaces it.
    std::shared_ptr<platform::ui::GestureRecognizer> tapLbl;
    // Outlets, connected by the nib.
    std::shared_ptr<platform::ui::Button> btnDone;
    std::shared_ptr<platform::ui::TextView> txtView;
    std::shared_ptr<platform::ui::View> contentView;
    std::shared_ptr<platform::ui::LayoutConstraint> txtBottomConstraint;
    // Keeps the content above the keyboard: the owner changes its constant.
    std::shared_ptr<platform::ui::LayoutConstraint> bottomSpaceConstraint;
    // The owner, held weakly.
    std::weak_ptr<StoryDelegate> delegate;

    void doneBtnTapped(platform::ui::Control& sender);
    void cancelBtnTapped(platform::ui::Control& sender);
    // Arms the placeholder clearing: the owner calls it after putting the placeholder in.
    void tappedMethod();
    void tappedOnTextView();

    void describe(platform::ui::ElementInfo& info) const override;
};

// Registers the nib "YourStoryView" with the nib registry.
void registerYourStoryViewNib();

}  // namespace norvanta
