/*
 * Puts a progress overlay, one-button alerts and cross-dissolving screens in front of a given
 * controller. Each function builds or configures its object first and presents it last, animated.
 * Nothing is kept here: the overlay goes back to the caller, and the alerts are handed to the
 * presenting controller.
 */
#include "app/common/AppPresentation.hpp"

#include "app/common/NavigationHelper.hpp"
#include "platform/ui/AlertController.hpp"

namespace norvanta {

using platform::ui::AlertAction;
using platform::ui::AlertController;

std::shared_ptr<YBHud> showHUD(platform::ui::ViewController& screen) {
    auto hud = std::make_shared<YBHud>(8, std::string());
    hud->customLook();
    hud->UserInteractionDisabled = false;
    hud->showInView(screen.view(), true);
    return hud;
}

void showAlert(platform::ui::ViewController& screen, const std::string& title, const std::string& message) {
    auto alert = AlertController::make(title, message, AlertController::Style::alert);
    alert->addAction(AlertAction::make("OK", AlertAction::Style::defaultStyle));
    screen.present(alert, true);
}

void showAlertView(const std::shared_ptr<platform::ui::ViewController>& vc, const std::string& titleString,
                   const std::string& messageString) {
    // The button handler dereferences its copy of vc later, so this one check covers both uses.
    if (!vc) return;
    auto alert = AlertController::make(titleString, messageString, AlertController::Style::alert);
    // The handler keeps vc, as the closure does on the platform, until the alert goes.
    alert->addAction(AlertAction::make("Ok", AlertAction::Style::cancel, [vc](AlertAction&) {
        rootView(*vc);
        vc->dismiss(true);
    }));
    vc->present(alert, true);
}

void showOptions(platform::ui::ViewController& screen, const std::shared_ptr<platform::ui::ViewController>& from) {
    if (!from) return;
    // Both styles are set before present, which reads them when the transition starts.
    from->modalTransitionStyle = platform::ui::ModalTransitionStyle::crossDissolve;
    from->modalPresentationStyle = platform::ui::ModalPresentationStyle::overCurrentContext;
    screen.present(from, true);
}

void PZAlert::showAlert(const std::string& title, const std::string& message, platform::ui::ViewController& vc) const {
    // The qualification is needed: inside the class the member's name hides the free function,
    // whose arguments come in another order.
    norvanta::showAlert(vc, title, message);
}

}  // namespace norvanta
