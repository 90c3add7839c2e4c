/*
 * Shows the signed-in user's favourites by supplying the varying parts of the shared partner grid:
 * its look, its request, its reply handling and its mark lookup. Each appearance starts a load in
 * the base class, which calls back into request() and then, on the main queue, into
 * listAnswered(). The rows themselves stay in the data manager, so a reply only has to trigger a
 * reload of the grid.
 */
#include "app/discovery/FavouriteViewController.hpp"

#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/Theme.hpp"
#include "app/realtime/Connectivity.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"

namespace norvanta {

void FavouriteViewController::viewDidLoad() {
    PartnerGridViewController::viewDidLoad();
    // The banner goes in on the next turn of the main queue.
    platform::runtime::DispatchQueue::main().async(
        [weak = std::weak_ptr<platform::ui::ViewController>(shared_from_this())] {
            // The pointer was made from this very object, so the static cast needs no check; a
            // screen already gone gives null and is skipped.
            if (auto screen = std::static_pointer_cast<FavouriteViewController>(weak.lock()))
                hostBanner(*screen->bannerHeader);
        });
}

void FavouriteViewController::viewWillAppear(bool animated) {
    PartnerGridViewController::viewWillAppear(animated);
    internetConnection();
}

int FavouriteViewController::numberOfItemsInSection(platform::ui::CollectionView& view, int section) {
    const int count = PartnerGridViewController::numberOfItemsInSection(view, section);
    platform::runtime::consoleLog(std::to_string(count));
    return count;
}

PartnerGridViewController::GridLook FavouriteViewController::look() const {
    return {{181, 235}, {155, 210}, {AppTheme::favGreyColor(), true, true}, false};
}

void FavouriteViewController::request(const std::string& filter, ZoriZodDataManager::Completion completion) {
    // With no stored user id the request still goes out, with an empty id.
    dataManager_->getFavUsers(LoginDefaults().userId().value_or(""), filter, std::move(completion));
}

void FavouriteViewController::listAnswered(Filter filter, bool success, const std::string& message) {
    if (filter == Filter::everybody) {
        platform::runtime::consoleLog("favourite list ", success ? "true" : "false");
        // Only the unfiltered list raises this alert, and it returns before the reload. Other
        // replies, failed ones included, redraw the grid from whatever rows the data manager
        // holds.
        if (message == "User does not exist") {
            showAlertView(shared_from_this(), "", message);
            return;
        }
    }
    reloadGrid();
}

void FavouriteViewController::readPartnersMark(const std::string& partnerId, std::function<void(bool)> answer) {
    dataManager_->isFaveUser(partnerId, std::move(answer));
}

}  // namespace norvanta
