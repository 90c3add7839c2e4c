#pragma once
// Asks the back end to send a new password to an e-mail address. Confirms success with an
// alert whose "OK" returns to the login screen; shows any failure in an alert. Main thread
// only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.hpp"

namespace platform::ui {
class Control;
class TextField;
}  // namespace platform::ui

namespace norvanta {

class forgorPasswordManager;

class ForgotPasswordViewController : public platform::ui::ViewController {
public:
    ForgotPasswordViewController();
    ~ForgotPasswordViewController() override;

    // Outlet: the e-mail address.
    std::shared_ptr<platform::ui::TextField> tfpTextfiled;

    void loadView() override;

    // Actions.
    void back(platform::ui::Control& sender);
    void forgotPassword(platform::ui::Control& sender);

private:
    void forgotPassword();
    void finished(bool success, const std::optional<std::string>& message);
    std::shared_ptr<ForgotPasswordViewController> self();

    std::unique_ptr<forgorPasswordManager> dataManager;
};

}  // namespace norvanta
