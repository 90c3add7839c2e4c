/*
 * Builds the sign-up form in code and runs it from typing to the server's reply. The three texts
 * first pass the data manager's check; a failed check ends in an alert, a passed one starts the
 * request under a progress overlay. The reply is moved to the main queue, where it either opens
 * the confirmation popup or shows an alert. The popup is part of the same view tree and is merely
 * hidden and shown. Widgets are created in loadView, and the later setup and handlers dereference
 * them without a null check, so loadView has to run first.
 */
#include "app/signin/RegisterViewController.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/RegisterRequest.hpp"
#include "app/backend/RegisterationDataManager.hpp"
#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/InspectableLocalization.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/ViewFunctions.hpp"
#include "app/signin/SignInSupport.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Screen.hpp"

namespace norvanta {

using namespace platform::ui;

RegisterViewController::RegisterViewController() : dataManager(std::make_unique<RegisterationDataManager>()) {}

RegisterViewController::~RegisterViewController() = default;

// Needs the screen to be owned by a shared_ptr already: shared_from_this throws otherwise, so this
// cannot be called from the constructor.
std::shared_ptr<RegisterViewController> RegisterViewController::self() {
    return std::static_pointer_cast<RegisterViewController>(shared_from_this());
}

// The order of the addSubview calls matters: later views lie over earlier ones, so the popup's two
// views come last to cover the form.
void RegisterViewController::loadView() {
    auto root = makeScreenRoot();
    const Rect screen = root->frame();
    const double width = screen.width();
    auto me = self();
    bannerHeader = addBannerHeader(*root);

    auto btnBack = makeButton("btnBack", "Back", {8, 80, 60, 32});
    btnBack->addTarget(me, &RegisterViewController::back, ControlEvent::touchUpInside);
    root->addSubview(btnBack);

    // Password fields are 40 narrower to leave room for the eye button. On a 320 wide screen a
    // plain field spans 30 to 290, a password field 30 to 250, and the button 250 to 290.
    auto field = [&](const char* id, const char* placeholder, double y, bool secure) {
        auto f = makeTextField(id, placeholder, {30, y, secure ? width - 100 : width - 60, 40});
        f->isSecureTextEntry = secure;
        f->setDelegate(me);
        root->addSubview(f);
        textFields.push_back(f);
        return f;
    };
    tfEmail = field("tfEmail", "Email", 140, false);
    tfEmail->keyboardType = KeyboardType::emailAddress;
    tfPassword = field("tfPassword", "Password", 200, true);
    tfConPass = field("tfConPass", "Confirm Password", 260, true);

    // The icon goes in before its untitled button, so the button lies on top and takes the taps.
    // The 24 point icon is inset by 8 on each side, which centres it in the 40 point button. The
    // pair's order, button then icon, must match the std::tie calls below.
    auto eye = [&](const char* buttonId, const char* iconId, double y, void (RegisterViewController::*action)(Control&)) {
        auto icon = std::make_shared<ImageView>(Rect{width - 62, y + 8, 24, 24});
        icon->accessibilityIdentifier = iconId;
        icon->image = Image::named("ic_hide_password");
        root->addSubview(icon);
        auto button = makeButton(buttonId, std::nullopt, {width - 70, y, 40, 40});
        button->addTarget(me, action, ControlEvent::touchUpInside);
        root->addSubview(button);
        return std::pair{button, icon};
    };
    std::tie(btnShowHide, imgShowHide) = eye("btnShowHide", "imgShowHide", 200, &RegisterViewController::showPassword);
    std::tie(btnConShowHide, imgConShowHide) =
        eye("btnConShowHide", "imgConShowHide", 260, &RegisterViewController::showConfirmPassword);

    auto btnRegister = makeButton("btnRegister", "Register", {30, 330, width - 60, 44});
    btnRegister->addTarget(me, &RegisterViewController::registerAction, ControlEvent::touchUpInside);
    root->addSubview(btnRegister);

    lblAlreadyRegistered = makeLabel("lblAlreadyRegistered", std::nullopt, {30, 390, width - 60, 30});
    lblAlreadyRegistered->textAlignment = TextAlignment::center;
    root->addSubview(lblAlreadyRegistered);
    auto signIn = std::make_shared<TapGestureRecognizer>();
    // The closure hangs on a label that the screen itself owns, so a strong pointer here would
    // form a cycle and keep the screen alive. The e-mail field is passed merely because signIn
    // takes a Control; signIn ignores it.
    signIn->addTarget([weak = std::weak_ptr<RegisterViewController>(me)](GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->signIn(*screen->tfEmail);
    });
    lblAlreadyRegistered->isUserInteractionEnabled = true;
    lblAlreadyRegistered->addGestureRecognizer(signIn);

    // The confirmation popup: a dimmed view over the screen and the box with the message.
    shareView = std::make_shared<View>(screen);
    shareView->accessibilityIdentifier = "shareView";
    shareView->backgroundColor = Color::black().withAlphaComponent(0.5);
    root->addSubview(shareView);
    alertView = std::make_shared<View>(Rect{30, 200, width - 60, 230});
    alertView->accessibilityIdentifier = "alertView";
    alertView->backgroundColor = Color::white();
    // The box is a sibling of the dimmed view, not its child, so hiding one does not hide the
    // other; showPopup switches both.
    root->addSubview(alertView);
    spamMessage = makeLabel(
        "spamMessage", "Please confirm your e-mail address with the link we sent you. Check your spam folder too.",
        {16, 16, width - 92, 120});
    spamMessage->numberOfLines = 0;
    alertView->addSubview(spamMessage);
    shareApp = makeButton("shareApp", "Back to start", {16, 150, width - 92, 44});
    shareApp->addTarget(me, &RegisterViewController::shareAction, ControlEvent::touchUpInside);
    alertView->addSubview(shareApp);
    // Coordinates are relative to the box, which is width - 60 wide: at 320 the box is 260 wide
    // and this button spans 216 to 260, flush with its right edge.
    auto btnClose = makeButton("btnClose", "Close", {width - 104, 0, 44, 36});
    btnClose->addTarget(me, &RegisterViewController::CancelAction, ControlEvent::touchUpInside);
    alertView->addSubview(btnClose);
    setView(root);
}

void RegisterViewController::viewDidLoad() { prepareItemsForPresentation(); }

void RegisterViewController::prepareItemsForPresentation() {
    showPopup(false);
    roundCorner(*alertView, 8);
    roundCorner(*shareApp, 8);
    // No picture is chosen on this form; register_ sends this image's bitmap with the request.
    selectedImage = Image::named("img_information");
    // Each PasswordEye is a temporary built around one field, its button and its icon, so it
    // carries nothing over to the next call. Keep the three from the same row together.
    PasswordEye{tfPassword, btnShowHide, imgShowHide}.hide();
    PasswordEye{tfConPass, btnConShowHide, imgConShowHide}.hide();
    tfPassword->addTarget(self(), &RegisterViewController::textFieldDidChange, ControlEvent::editingChanged);
    tfConPass->addTarget(self(), &RegisterViewController::textFieldDidChange, ControlEvent::editingChanged);
    lblAlreadyRegistered->setAttributedText(underlinedText(languageSelectedStringForKey("Already have account")));
    hostBanner(*bannerHeader);
}

void RegisterViewController::showPopup(bool shown) {
    shareView->setHidden(!shown);
    alertView->setHidden(!shown);
}

void RegisterViewController::back(Control&) {
    if (auto nav = navigationController()) nav->popToRootViewController(true);
}

// Does nothing when the screen is outside a navigation controller or the helper returns no login
// screen.
void RegisterViewController::signIn(Control&) {
    auto nav = navigationController();
    if (!nav) return;
    if (auto next = NavigationHelper::shared().viewController(VCIdentifier::login, StoryboardName::main))
        nav->pushViewController(next, true);
}

void RegisterViewController::showPassword(Control&) { PasswordEye{tfPassword, btnShowHide, imgShowHide}.toggle(); }

void RegisterViewController::showConfirmPassword(Control&) {
    PasswordEye{tfConPass, btnConShowHide, imgConShowHide}.toggle();
}

// Serves both password fields and tells them apart by address, so only the edited row's eye is
// updated.
void RegisterViewController::textFieldDidChange(Control& sender) {
    if (&sender == tfPassword.get()) PasswordEye{tfPassword, btnShowHide, imgShowHide}.textChanged();
    if (&sender == tfConPass.get()) PasswordEye{tfConPass, btnConShowHide, imgConShowHide}.textChanged();
}

bool RegisterViewController::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

// Asked while the field is already giving up the keyboard: let it.
bool RegisterViewController::textFieldShouldEndEditing(TextField&) { return true; }

// Leaves the user on the form with the typed texts untouched, whereas shareAction also returns to
// the first screen.
void RegisterViewController::CancelAction(Control&) { showPopup(false); }

void RegisterViewController::shareAction(Control&) {
    showPopup(false);
    if (auto nav = navigationController()) nav->popToRootViewController(true);
}

void RegisterViewController::registerAction(Control&) {
    const auto result = dataManager->isDataValid(
        {{"Email", tfEmail->text()}, {"Password", tfPassword->text()}, {"Confirm Password", tfConPass->text()}});
    if (!result.isValid) {
        showAlert(*this, languageSelectedStringForKey("Register"), result.message);
        return;
    }
    register_();
}

// The trailing underscore is needed because register is a reserved word in C++.
void RegisterViewController::register_() {
    auto overlay = showHUD(*this);
    nlohmann::json body = RegisterRequest::manual(tfEmail->text(), tfPassword->text());
    // The callback holds the screen weakly but the overlay strongly, so the overlay is dismissed
    // even if the screen has gone by then. The result is copied into the queued closure, since the
    // reference r need not outlive the callback.
    dataManager->register_(body, selectedImage ? selectedImage->bitmap() : nullptr, [weak = std::weak_ptr<RegisterViewController>(self()), overlay](const ResultTuple& r) {
        platform::runtime::DispatchQueue::main().async([weak, overlay, r] {
            overlay->dismissAnimated(true);
            if (auto me = weak.lock()) me->registered(r.success, r.message, r.number);
        });
    });
}

// An empty number never equals -1, so a success without a number takes the second branch. For
// example, success with -1 opens the popup; success with 7 clears the stored id and token, then
// alerts; a failure with -1 just alerts.
void RegisterViewController::registered(bool success, const std::optional<std::string>& message,
                                        std::optional<int> number) {
    if (success && number == -1) {
        showPopup(true);
        return;
    }
    if (success) {
        // The reply named an account and the data manager stored it as signed in, but this
        // screen stays signed out: the user logs in next. Keep no credentials meanwhile.
        LoginDefaults defaults;
        defaults.setUserId(std::nullopt);
        defaults.setUserToken(std::nullopt);
    }
    // Reached by failures and by successes other than -1; a reply without a message gives an alert
    // with an empty text.
    showAlert(*this, languageSelectedStringForKey("Registeration"), message.value_or(""));
}

}  // namespace norvanta
