/*
 * Fills the partner grid for the signed-in user by supplying its base class with the look, the
 * request, the reaction to an answer and the favourite lookup. The rows are held by dataManager_:
 * request asks it for them, and listAnswered and viewWillAppear have the grid redrawn.
 */
#include "app/discovery/ZoriZodViewController.hpp"

#include "app/backend/User.hpp"
#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/Theme.hpp"
#include "app/realtime/Connectivity.hpp"
#include "app/realtime/DeviceToken.hpp"
#include "app/realtime/FavouriteMark.hpp"
#include "app/realtime/StatusHandler.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/push/PushClient.hpp"

namespace norvanta {

void ZoriZodViewController::viewDidLoad() {
    PartnerGridViewController::viewDidLoad();
    // Without a player id the token is left alone. With one it is set first, because
    // updateDeviceToken takes no argument.
    if (auto playerId = platform::services::PushClient::shared().permissionSubscriptionState().userId) {
        DeviceToken::shared().setDeviceToken(*playerId);
        DeviceToken::shared().updateDeviceToken();
    }
    internetConnection();
    hostBanner(*bannerHeader);
}

void ZoriZodViewController::viewWillAppear(bool animated) {
    PartnerGridViewController::viewWillAppear(animated);
    // On the first appearance the list may not have come yet, and with no rows there is nothing to
    // refill.
    if (!dataManager_->userData().empty()) reloadGrid();
}

PartnerGridViewController::GridLook ZoriZodViewController::look() const {
    return {{180, 235}, {155, 200}, {AppTheme::favWhiteColor(), false, false}, true};
}

void ZoriZodViewController::request(const std::string& filter, ZoriZodDataManager::Completion completion) {
    dataManager_->fetchallUsers(LoginDefaults().userId().value_or(""), filter, std::move(completion));
}

void ZoriZodViewController::listAnswered(Filter filter, bool, const std::string& message) {
    if (filter == Filter::everybody) {
        // Matched by its exact text, so any other wording would end in the reload below instead of
        // the alert.
        if (message == "User does not exist!") {
            showAlertView(shared_from_this(), "", message);
            return;
        }
        dataManager_->logUserData();
    }
    reloadGrid();
}

void ZoriZodViewController::readPartnersMark(const std::string& partnerId, std::function<void(bool)> answer) {
    // The mark arrives as text; only the marked value gives true, any other text gives false.
    StatusHandler().isFavUser(partnerId, [answer](const std::string& mark) { answer(mark == FavouriteMark::marked); });
}

}  // namespace norvanta
