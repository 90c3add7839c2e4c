// The application delegate's completion of a Google sign-in: the signed-in Google user becomes
// a "gmail" sign-up request, and the back end's answer opens the signed-in part (an account
// that existed), leads to the profile-completion screen (a new account) or shows the failure.
#include <nlohmann/json.hpp>

#include "app/backend/ProfilleDataManager.hpp"
#include "app/backend/RegisterRequest.hpp"
#include "app/backend/RegisterationDataManager.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/realtime/NotificationAlert.hpp"
#include "app/realtime/NotificationSettingsRecord.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/signin/SignInSupport.hpp"
#include "platform/database/DatabaseReference.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/Window.hpp"

namespace norvanta {

namespace services = platform::services;
using platform::runtime::consoleLog;

nlohmann::json AppDelegate::paramsFromGoogleUser(const services::GoogleUser& googleUser) {
    return RegisterRequest::gmail(googleUser.name, googleUser.email, googleUser.imageURL(120));
}

void AppDelegate::didSignInFor(services::GoogleSignIn&, std::shared_ptr<const services::GoogleUser> user,
                               const std::optional<services::GoogleSignInError>& error) {
    // A failed or cancelled sign-in is only logged; the start screen stays as it is.
    if (error || !user) {
        consoleLog(error ? error->localizedDescription : std::string("Google sign-in gave no user"));
        return;
    }
    auto self = shared_from_this();
    auto send = [self, user] { self->loginWithGoogle(paramsFromGoogleUser(*user), self->selctedImage); };
    const auto link = user->hasImage ? user->imageURL(120) : std::nullopt;
    if (!link) {
        send();
        return;
    }
    consoleLog(*link);
    // The request is built once the picture has been fetched, or has failed.
    fetchLinkContents(*link, [self, send](std::optional<PictureBytes> data, std::optional<std::string> failure) {
        if (!data)
            consoleLog("ERRor ::", failure.value_or(""));
        else if (auto image = platform::ui::Image::fromData(*data))
            self->selctedImage = image->bitmap();
        send();
    });
}

void AppDelegate::loginWithGoogle(const nlohmann::json& userDict, std::shared_ptr<const platform::graphics::Bitmap> image) {
    auto overlay = showHUD();
    dataManager().register_(userDict, std::move(image), [self = shared_from_this(), overlay](const ResultTuple& r) {
        platform::runtime::DispatchQueue::main().async([self, overlay, r] {
            if (overlay) overlay->dismissAnimated(true);
            self->googleSignUpFinished(r.success, r.message, r.number);
        });
    });
}

void AppDelegate::googleSignUpFinished(bool success, const std::optional<std::string>& message,
                                       std::optional<int> number) {
    if (success && number == 0) {
        fetchProfileInfo();
        NotificationAlert::sharedInstance().notificationExist();
        storeRegisterStatus(RegisterStatus::success);
        if (window_) {
            window_->setRootViewController(tabBarStoryBoard()->instantiateInitialViewController());
            window_->makeKeyAndVisible();
        }
        return;
    }
    // A new account goes on under the user the register call stored; its default
    // notification settings are written under that id, never under an empty one.
    const auto settings = NotificationSettingsRecord::reference(LoginDefaults().userId().value_or(""));
    if (success && number == 1 && settings) {
        auto next = NavigationHelper::shared().viewController(VCIdentifier::registerProfile, StoryboardName::main);
        settings->setValue(NotificationSettingsRecord::defaultRecord());
        auto stack = window_ ? std::dynamic_pointer_cast<platform::ui::NavigationController>(window_->rootViewController())
                             : nullptr;
        if (stack && next) stack->pushViewController(next, true);
        return;
    }
    // A refusal, or a reply that named no account: the user stays signed out.
    std::string text = message.value_or("");
    if (success && text.empty()) text = languageSelectedStringForKey(kTemporaryError);
    auto root = window_ ? window_->rootViewController() : nullptr;
    if (root) showAlert(*root, languageSelectedStringForKey("Registeration"), text);
}

void AppDelegate::fetchProfileInfo() {
    auto overlay = showHUD();
    dataManageProfile().fetchProfile(LoginDefaults().userId().value_or(""), [overlay](bool, const std::string&) {
        platform::runtime::DispatchQueue::main().async([overlay] {
            if (overlay) overlay->dismiss();
        });
    });
}

}  // namespace norvanta
