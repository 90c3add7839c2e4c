/*
 * Builds the e-mail login screen in code, checks the two fields, sends them and acts on the reply.
 * loadView creates and wires the views that viewDidLoad then fills with localised text, so the
 * outlets must exist first. A tap on the login button runs loginwithEmail, then login, and the
 * reply comes back to loginFinished on the main queue. loginFinished either opens the next screen
 * or counts the refusal in loginTime, which it shares with the lock-out timer. Callbacks that can
 * outlive the screen hold it weakly.
 */
#include "app/signin/LoginViewController.hpp"

#include "app/backend/FormValidation.hpp"
#include "app/backend/LoginDataManager.hpp"
#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/InspectableLocalization.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/signin/SignInSupport.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/runtime/Timer.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/Storyboard.hpp"

namespace norvanta {

using namespace platform::ui;
using platform::runtime::consoleLog;

namespace {
// Formats a login reply for the console in tuple style: success with no message and number 0
// prints as (true, nil, 0). A message is put in quotes, so an empty one can be told from a missing
// one.
std::string printed(bool success, const std::optional<std::string>& message, std::optional<int> number) {
    // The first piece must be a std::string, because two plain literals cannot be joined with +.
    return std::string("(") + (success ? "true" : "false") + ", " + (message ? "\"" + *message + "\"" : "nil") + ", " +
           (number ? std::to_string(*number) : "nil") + ")";
}
}  // namespace

// The header only forward-declares LoginDataManager, so the constructor and destructor are defined
// here, where the type is complete.
LoginViewController::LoginViewController() : dataManager(std::make_unique<LoginDataManager>()) {}

// A screen that goes during a lock-out takes its timer with it.
LoginViewController::~LoginViewController() {
    // The pointer stays null until the first lock-out.
    if (timer) timer->invalidate();
}

// Needs a shared_ptr that already owns the screen, so it cannot be used in the constructor.
std::shared_ptr<LoginViewController> LoginViewController::self() {
    return std::static_pointer_cast<LoginViewController>(shared_from_this());
}

void LoginViewController::loadView() {
    auto root = makeScreenRoot();
    const double width = root->frame().width();
    auto me = self();
    bannerHeader = addBannerHeader(*root);

    auto btnBack = makeButton("btnBack", "Back", {8, 80, 60, 32});
    btnBack->addTarget(me, &LoginViewController::back, ControlEvent::touchUpInside);
    root->addSubview(btnBack);

    tfEmail = makeTextField("tfEmail", "Email", {30, 160, width - 60, 40});
    tfEmail->keyboardType = KeyboardType::emailAddress;
    root->addSubview(tfEmail);

    // Stops at width - 70, where the eye button begins. At width 320 the field spans 30 to 250 and
    // the button 250 to 290, which is also the right edge of the e-mail field.
    tfPassword = makeTextField("tfPassword", "Password", {30, 220, width - 100, 40});
    tfPassword->isSecureTextEntry = true;
    root->addSubview(tfPassword);

    // The 24-point icon sits 8 points inside the 40-point button on each side. The button is added
    // after it and so lies on top.
    imgShowHide = std::make_shared<ImageView>(Rect{width - 62, 228, 24, 24});
    imgShowHide->accessibilityIdentifier = "imgShowHide";
    imgShowHide->image = Image::named("ic_hide_password");
    root->addSubview(imgShowHide);
    btnShowHide = makeButton("btnShowHide", std::nullopt, {width - 70, 220, 40, 40});
    btnShowHide->addTarget(me, &LoginViewController::showPassword, ControlEvent::touchUpInside);
    root->addSubview(btnShowHide);

    btnLogin = makeButton("btnLogin", "Login", {30, 290, width - 60, 44});
    btnLogin->addTarget(me, &LoginViewController::loginwithEmail, ControlEvent::touchUpInside);
    root->addSubview(btnLogin);

    lblForgotPassword = makeLabel("lblForgotPassword", std::nullopt, {30, 350, width - 60, 30});
    lblForgotPassword->textAlignment = TextAlignment::center;
    root->addSubview(lblForgotPassword);
    auto forgot = std::make_shared<TapGestureRecognizer>();
    // The screen owns the label that carries this recognizer, so a strong capture would let the
    // screen keep itself alive.
    forgot->addTarget([weak = std::weak_ptr<LoginViewController>(me)](GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->openForgotPassword();
    });
    lblForgotPassword->isUserInteractionEnabled = true;
    lblForgotPassword->addGestureRecognizer(forgot);

    lblNotRegistered = makeLabel("lblNotRegistered", std::nullopt, {30, 400, width - 60, 30});
    lblNotRegistered->textAlignment = TextAlignment::center;
    root->addSubview(lblNotRegistered);
    auto signUp = std::make_shared<TapGestureRecognizer>();
    signUp->addTarget([weak = std::weak_ptr<LoginViewController>(me)](GestureRecognizer&) {
        // The action wants a Control but ignores it. A label tap has none to offer, so the login
        // button is passed.
        if (auto screen = weak.lock()) screen->registerHereAction(*screen->btnLogin);
    });
    lblNotRegistered->isUserInteractionEnabled = true;
    lblNotRegistered->addGestureRecognizer(signUp);

    tfEmail->setDelegate(me);
    tfPassword->setDelegate(me);
    setView(root);
}

void LoginViewController::viewDidLoad() {
    lblNotRegistered->setAttributedText(underlinedText(languageSelectedStringForKey("Not Registered")));
    lblForgotPassword->setAttributedText(
        underlinedText(languageSelectedStringForKey("Press here if you forgot your password")));
    loginTime = 0;
    // PasswordEye is built afresh from the same three views for each call; this class stores no
    // eye state of its own.
    PasswordEye{tfPassword, btnShowHide, imgShowHide}.hide();
    tfPassword->addTarget(self(), &LoginViewController::textFieldDidChange, ControlEvent::editingChanged);
    hostBanner(*bannerHeader);
}

// Goes back to the root of the stack, however many screens lie between.
void LoginViewController::back(Control&) {
    if (auto nav = navigationController()) nav->popToRootViewController(true);
}

void LoginViewController::registerHereAction(Control&) {
    auto nav = navigationController();
    if (!nav) return;
    if (auto next = NavigationHelper::shared().viewController(VCIdentifier::register_, StoryboardName::main))
        nav->pushViewController(next, true);
}

// The storyboard's own connection from the link to the forgotten-password screen.
void LoginViewController::openForgotPassword() {
    auto nav = navigationController();
    if (!nav) return;
    if (auto next = NavigationHelper::shared().viewController(VCIdentifier::forgotPS, StoryboardName::main))
        nav->pushViewController(next, true);
}

void LoginViewController::showPassword(Control&) { PasswordEye{tfPassword, btnShowHide, imgShowHide}.toggle(); }

void LoginViewController::textFieldDidChange(Control& sender) {
    if (&sender == tfPassword.get()) PasswordEye{tfPassword, btnShowHide, imgShowHide}.textChanged();
}

bool LoginViewController::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

// Asked while the field is already giving up the keyboard: let it.
bool LoginViewController::textFieldShouldEndEditing(TextField&) { return true; }

void LoginViewController::loginwithEmail(Control&) {
    // An entry that fails the check is never sent and does not count towards the lock-out.
    const auto result = dataManager->isDataValid({{"Email", tfEmail->text()}, {"Password", tfPassword->text()}});
    if (!result.isValid) {
        showAlert(*this, languageSelectedStringForKey("Login"), result.message);
        return;
    }
    login();
}

// The reply is moved to the main queue because it touches views. It is copied into that closure,
// since the reference is only good during the callback. The overlay is held strongly so that it is
// dismissed even when the screen has gone.
void LoginViewController::login() {
    auto overlay = showHUD(*this);
    dataManager->login(tfEmail->text(), tfPassword->text(),
                       [weak = std::weak_ptr<LoginViewController>(self()), overlay](const ResultTuple& r) {
                           consoleLog("Login Result : ", printed(r.success, r.message, r.number));
                           platform::runtime::DispatchQueue::main().async([weak, overlay, r] {
                               overlay->dismissAnimated(true);
                               if (auto me = weak.lock()) me->loginFinished(r.success, r.message, r.number);
                           });
                       });
}

void LoginViewController::loginFinished(bool success, const std::optional<std::string>& message,
                                        std::optional<int> number) {
    if (success) {
        // An absent number does not equal 0, so a success without one leads to the profile screen
        // like any non-zero number.
        if (number == 0) {
            openTabBarStoryBoard(*this);
            return;
        }
        auto nav = navigationController();
        auto next = NavigationHelper::shared().viewController(VCIdentifier::registerProfile, StoryboardName::main);
        if (nav && next) nav->pushViewController(next, true);
        return;
    }
    // A refusal without a message still counts and still shows an alert, with empty text.
    const std::string text = message.value_or("");
    loginTime += 1;
    consoleLog("loginTime+++", std::to_string(loginTime));
    // The count is raised before this test, so two earlier refusals plus this one give exactly 3.
    if (loginTime == 3 && text.find("try 3 times") != std::string::npos) {
        consoleLog("try 3 times");
        btnLogin->isUserInteractionEnabled = false;
        timer = platform::runtime::Timer::scheduledTimer(
            kLockOutSeconds, true, [weak = std::weak_ptr<LoginViewController>(self())](platform::runtime::Timer& t) {
                t.invalidate();  // fires once
                auto me = weak.lock();
                if (!me) return;
                // Button and count are restored together, so the next refusal counts as 1.
                me->btnLogin->isUserInteractionEnabled = true;
                me->loginTime = 0;
            });
    }
    // Undoes the increment above as well: a count of 1 goes to 2 and then back to 0.
    if (text.find("Email does not exist.") != std::string::npos) loginTime = 0;
    showAlert(*this, languageSelectedStringForKey("Login"), text);
}

}  // namespace norvanta
