#pragma once
// E-mail login. Validates the two fields, sends the login and opens the signed-in part (an
// existing account) or the profile-completion screen. Refusals are counted; when the third in
// a row is refused with a message containing "try 3 times", the login button ignores touches
// for 60 seconds (on the run loop's clock), then the count starts again. A refusal whose
// message contains "Email does not exist." restarts the count. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/TextField.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::runtime {
class Timer;
}
namespace platform::ui {
class Button;
class ImageView;
class Label;
}  // namespace platform::ui

namespace norvanta {

class LoginDataManager;

class LoginViewController : public platform::ui::ViewController, public platform::ui::TextFieldDelegate {
public:
    static constexpr double kLockOutSeconds = 60.0;

    LoginViewController();
    ~LoginViewController() override;

    // Outlets, connected by the builder.
    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<platform::ui::TextField> tfPassword;
    std::shared_ptr<platform::ui::TextField> tfEmail;
    std::shared_ptr<platform::ui::Button> btnShowHide;
    std::shared_ptr<platform::ui::Button> btnLogin;
    std::shared_ptr<platform::ui::Label> lblForgotPassword;
    std::shared_ptr<platform::ui::Label> lblNotRegistered;
    std::shared_ptr<platform::ui::ImageView> imgShowHide;

    // Refused attempts since the last reset.
    long loginTime = 0;
    // The latest lock-out timer.
    std::shared_ptr<platform::runtime::Timer> timer;

    void loadView() override;
    void viewDidLoad() override;

    // Actions.
    void back(platform::ui::Control& sender);
    void registerHereAction(platform::ui::Control& sender);
    void showPassword(platform::ui::Control& sender);
    void loginwithEmail(platform::ui::Control& sender);
    void textFieldDidChange(platform::ui::Control& sender);

    // Text-field delegate: Return and leaving a field close the keyboard.
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    bool textFieldShouldEndEditing(platform::ui::TextField& field) override;

private:
    void login();
    void loginFinished(bool success, const std::optional<std::string>& message, std::optional<int> number);
    void openForgotPassword();
    std::shared_ptr<LoginViewController> self();

    std::unique_ptr<LoginDataManager> dataManager;
};

}  // namespace norvanta
