#pragma once
// The start screen: the root of the signed-out navigation stack. The language switch, the
// terms and privacy links, the ways to e-mail login and sign-up, and the Facebook and Google
// sign-ins (the Google outcome reaches the application delegate). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/services/signin/GoogleSignIn.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {
class Button;
class Control;
class Image;
class Label;
class LayoutConstraint;
class Switch;
}  // namespace platform::ui

namespace norvanta {

class RegisterationDataManager;
class ProfilleDataManager;
class YBHud;
struct ResultTuple;

class MainViewController : public platform::ui::ViewController, public platform::services::GoogleSignInUIDelegate {
public:
    // The five read permissions the Facebook login asks for: enough for the profile fields.
    static const std::vector<std::string>& facebookReadPermissions();
    // The Graph request's "fields" parameter.
    static constexpr const char* kGraphFields = "id, email, name, picture.type(large), gender, birthday, age_range, photos";

    MainViewController();
    ~MainViewController() override;

    // Outlets, connected by the builder.
    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<platform::ui::Button> btnFb;
    std::shared_ptr<platform::ui::Button> btnLogin;
    std::shared_ptr<platform::ui::Label> lblLanguage;
    std::shared_ptr<platform::ui::Switch> languageSwicth;
    std::shared_ptr<platform::ui::Button> btnGmail;
    std::shared_ptr<platform::ui::LayoutConstraint> leadingConstarint;
    std::shared_ptr<platform::ui::Label> lblNotRegistered;
    std::shared_ptr<platform::ui::Label> lblTermsPolicies;
    // The profile picture downloaded during a Facebook sign-up.
    std::shared_ptr<platform::ui::Image> selectedImage;

    void loadView() override;
    void viewDidLoad() override;

    // Actions.
    void didTapLanguageChange(platform::ui::Control& sender);
    void registerHereAction(platform::ui::Control& sender);
    void loginWithEmail(platform::ui::Control& sender);
    void loginWithFacebook(platform::ui::Control& sender);
    void loginWithGoogle(platform::ui::Control& sender);
    void termsAction(platform::ui::Control& sender);
    void privacyAction(platform::ui::Control& sender);

private:
    void prepareItemsForPresentation();
    void initialLanguageSetUp();
    void fetchFbDetails();
    void graphCompleted(const std::optional<nlohmann::json>& result, const std::optional<std::string>& error,
                        const std::shared_ptr<YBHud>& overlay);
    void registerWithFacebook(const nlohmann::json& body, std::shared_ptr<platform::ui::Image> picture);
    void registered(const ResultTuple& result);
    void fetchProfileInfo();
    void openLink(const std::string& link);
    std::shared_ptr<MainViewController> self();

    // The two links over the terms sentence.
    std::shared_ptr<platform::ui::Button> btnTerms;
    std::shared_ptr<platform::ui::Button> btnPrivacy;
    std::unique_ptr<RegisterationDataManager> dataManager;
    std::unique_ptr<ProfilleDataManager> dataManageProfile;
};

}  // namespace norvanta
