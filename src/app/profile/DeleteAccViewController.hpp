#pragma once
// Account deletion: a reason chosen in the reasons popup, an optional message, a confirmation,
// then "deactivate". When the back end confirms, the back-end client marks the realtime record
// deactivated and signs out; this screen then removes the registration status and the cached
// pictures and shows the start screen.
//
// The reason goes out as the reason button's title, as the user reads it: the chosen reason in
// the language shown, or "Click here for pre-defined reasons" in that language when none was
// chosen. A request the back end cannot answer removes the overlay and says so. Main thread
// only.
#include <memory>
#include <string>

#include "app/backend/DeleteDataManager.hpp"
#include "app/profile/DeleteReasonsView.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {
class Button;
class Control;
class LayoutConstraint;
class TextView;
}  // namespace platform::ui

namespace norvanta {

class DeleteAccViewController : public platform::ui::ViewController, public ReasonsDelegate {
public:
    std::string className() const override { return "DeleteAccViewController"; }

    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<platform::ui::Button> btnTellus;
    std::shared_ptr<platform::ui::TextView> txtViewMessage;
    std::shared_ptr<platform::ui::LayoutConstraint> heightConstraint;
    std::shared_ptr<DeleteReasonsView> popup;
    // The reason last reported by the popup, as reported (not localised). What is sent is the
    // reason button's title, as the user reads it.
    std::string selectedReason = kNoReasonChosen;

    void back(platform::ui::Control& sender);
    void tellusAction(platform::ui::Control& sender);
    void deleteAction(platform::ui::Control& sender);

    void loadView() override;
    void viewDidLoad() override;

    void reasonSelected(const std::string& reason, int index) override;
    void dismissView() override;

private:
    void prepareItemsForPresentation();
    void deleteAccount();
    std::shared_ptr<DeleteAccViewController> self();

    DeleteDataManager dataManager;
};

}  // namespace norvanta
