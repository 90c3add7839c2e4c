/*
 * Shows a screen with one email field and sends a password request for the address typed there.
 * The Send tap goes to the overload taking a Control, which checks the field through dataManager,
 * then to the one without arguments, which makes the request. Its reply is passed to the main
 * queue, where finished either shows the error and stays, or confirms and goes back once OK is
 * tapped.
 */
#include "app/signin/ForgotPasswordViewController.hpp"

#include "app/backend/forgorPasswordManager.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/InspectableLocalization.hpp"
#include "app/common/Localisation.hpp"
#include "app/signin/SignInSupport.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/TextField.hpp"

namespace norvanta {

using namespace platform::ui;

ForgotPasswordViewController::ForgotPasswordViewController()
    : dataManager(std::make_unique<forgorPasswordManager>()) {}

ForgotPasswordViewController::~ForgotPasswordViewController() = default;

// Needs a shared_ptr to own the controller already, so it can't be called from the constructor.
std::shared_ptr<ForgotPasswordViewController> ForgotPasswordViewController::self() {
    return std::static_pointer_cast<ForgotPasswordViewController>(shared_from_this());
}

void ForgotPasswordViewController::loadView() {
    auto root = makeScreenRoot();
    // Starting at x 30 and taking 60 off the width leaves equal margins: on a 390 wide root, a
    // field spans 30 to 360.
    const double width = root->frame().width();
    auto me = self();

    auto btnBack = makeButton("btnBack", "Back", {8, 28, 60, 32});
    btnBack->addTarget(me, &ForgotPasswordViewController::back, ControlEvent::touchUpInside);
    root->addSubview(btnBack);

    root->addSubview(makeLabel("lblTitle", "Forgot password", {30, 90, width - 60, 30}));

    tfpTextfiled = makeTextField("tfpTextfiled", "Email", {30, 150, width - 60, 40});
    tfpTextfiled->keyboardType = KeyboardType::emailAddress;
    root->addSubview(tfpTextfiled);

    auto btnSend = makeButton("btnSend", "Send", {30, 220, width - 60, 44});
    // The cast picks the Control overload; the bare name would be ambiguous between the two.
    btnSend->addTarget(me, static_cast<void (ForgotPasswordViewController::*)(Control&)>(
                               &ForgotPasswordViewController::forgotPassword),
                       ControlEvent::touchUpInside);
    root->addSubview(btnSend);
    setView(root);
}

void ForgotPasswordViewController::back(Control&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

void ForgotPasswordViewController::forgotPassword(Control&) {
    // A rejected address stops here, before the overlay appears or a request goes out.
    const auto result = dataManager->isDataValid({{"Email", tfpTextfiled->text()}});
    if (!result.isValid) {
        showAlert(*this, "", result.message);
        return;
    }
    forgotPassword();
}

void ForgotPasswordViewController::forgotPassword() {
    auto overlay = showHUD(*this);
    // The reply reaches the screen only while it is there.
    dataManager->forgotPassword(tfpTextfiled->text(), [weak = std::weak_ptr<ForgotPasswordViewController>(self()), overlay](const ResultTuple& r) {
        // Absent optionals are logged as nil: a failure with neither message nor number gives
        // "false, nil, nil".
        platform::runtime::consoleLog(" forgotPassword Result : ",
                                      std::string(r.success ? "true" : "false") + ", " + r.message.value_or("nil") +
                                          ", " + (r.number ? std::to_string(*r.number) : "nil"));
        // The block copies r, since the reference may not outlive the callback. It holds the
        // overlay strongly, so that is dismissed on success or failure, even when the controller
        // is gone, and before finished presents an alert.
        platform::runtime::DispatchQueue::main().async([weak, overlay, r] {
            overlay->dismissAnimated(true);
            if (auto me = weak.lock()) me->finished(r.success, r.message);
        });
    });
}

void ForgotPasswordViewController::finished(bool success, const std::optional<std::string>& message) {
    if (!success) {
        showAlert(*this, "", message.value_or(""));
        return;
    }
    auto alert = AlertController::make(std::string(), languageSelectedStringForKey("New Password sent"));
    // Holds the controller weakly, so the action doesn't keep it alive; if it has gone, OK
    // navigates nowhere.
    alert->addAction(AlertAction::make("OK", AlertAction::Style::defaultStyle,
                                       [weak = std::weak_ptr<ForgotPasswordViewController>(self())](AlertAction&) {
                                           auto me = weak.lock();
                                           if (!me) return;
                                           if (auto nav = me->navigationController()) nav->popViewController(true);
                                       }));
    present(alert, true);
}

}  // namespace norvanta
