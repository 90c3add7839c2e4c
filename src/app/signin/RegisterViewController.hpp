#pragma once
// E-mail sign-up: checks e-mail, password and confirmation, sends the "manual" sign-up
// request and then shows its confirmation popup (the back end gave no account state: the
// address still has to be confirmed) or an alert with the back end's message. It never opens
// the signed-in part. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TextField.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {
class Button;
class Image;
class ImageView;
class Label;
}  // namespace platform::ui

namespace norvanta {

class RegisterationDataManager;

class RegisterViewController : public platform::ui::ViewController, public platform::ui::TextFieldDelegate {
public:
    RegisterViewController();
    ~RegisterViewController() override;

    // Outlets, connected by the builder.
    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<platform::ui::Button> shareApp;
    std::shared_ptr<platform::ui::View> alertView;
    std::shared_ptr<platform::ui::View> shareView;
    std::shared_ptr<platform::ui::Label> lblAlreadyRegistered;
    std::shared_ptr<platform::ui::TextField> tfConPass;
    std::shared_ptr<platform::ui::TextField> tfEmail;
    std::shared_ptr<platform::ui::TextField> tfPassword;
    std::vector<std::shared_ptr<platform::ui::TextField>> textFields;
    std::shared_ptr<platform::ui::Button> btnShowHide;
    std::shared_ptr<platform::ui::ImageView> imgShowHide;
    std::shared_ptr<platform::ui::Button> btnConShowHide;
    std::shared_ptr<platform::ui::ImageView> imgConShowHide;
    std::shared_ptr<platform::ui::Label> spamMessage;
    // Handed to the sign-up call, which does not send it.
    std::shared_ptr<platform::ui::Image> selectedImage;

    void loadView() override;
    void viewDidLoad() override;

    // Actions.
    void back(platform::ui::Control& sender);
    void signIn(platform::ui::Control& sender);
    void showPassword(platform::ui::Control& sender);
    void showConfirmPassword(platform::ui::Control& sender);
    void registerAction(platform::ui::Control& sender);
    void CancelAction(platform::ui::Control& sender);
    void shareAction(platform::ui::Control& sender);
    void textFieldDidChange(platform::ui::Control& sender);

    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    bool textFieldShouldEndEditing(platform::ui::TextField& field) override;

private:
    void prepareItemsForPresentation();
    void register_();
    void registered(bool success, const std::optional<std::string>& message, std::optional<int> number);
    void showPopup(bool shown);
    std::shared_ptr<RegisterViewController> self();

    std::unique_ptr<RegisterationDataManager> dataManager;
};

}  // namespace norvanta
