#pragma once
// The settings tab: seven rows. Data protection, notification settings and account deletion
// open on the tab's stack; help opens in the browser when it can be opened; logout asks, then
// ends the signed-in state; two switches keep the distance warning and the language.
//
// Logout: confirmed by the back end, or the back end cannot be reached (a device that is
// offline still signs out locally: the back end only records the logout). A refusal changes
// nothing; "User does not exist" offers the way back to the start screen. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backend/DeleteDataManager.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/TabBarControllerDelegate.hpp"
#include "platform/database/DatabaseReference.hpp"
#include "platform/ui/Control.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/ViewController.hpp"

namespace norvanta {

class SetingViewController : public platform::ui::ViewController,
                             public TabBarDelegateHolder,
                             public platform::ui::TableViewDataSource,
                             public platform::ui::TableViewDelegate {
public:
    enum Row { rowDataProtection, rowNotification, rowHelp, rowDeleteAccount, rowLogout, rowDistanceWarning, rowLanguage };

    SetingViewController();
    std::string className() const override { return "SetingViewController"; }

    // Outlets.
    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<platform::ui::Label> lblSettings;
    std::shared_ptr<platform::ui::TableView> tableView;

    // Notifications/<me>, set on load.
    std::optional<platform::database::DatabaseReference> notificationRef;
    // "offline" when the notification master switch is off; nothing reads it.
    std::string passValue;
    // The seven row titles in the current language.
    std::vector<std::string> arrValues;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAt(platform::ui::TableView&, platform::ui::IndexPath) override;
    void didSelectRowAt(platform::ui::TableView&, platform::ui::IndexPath) override;

    // The prototype's distanceSwitch: the sender's tag is the row.
    void switchActionDistance(platform::ui::Control& sender);

private:
    void logout();
    void logoutAPI();
    void fetchNotificationSetting();
    void buildTitles();
    void push(VCIdentifier identifier);
    void openHelp();
    // The local side of a logout, in this order: the realtime record, the stored user, the
    // registration status, the cached pictures, the location updates, the start screen.
    void finishLogout(const std::string& me);
    std::shared_ptr<SetingViewController> self();

    DeleteDataManager dataManager;
};

}  // namespace norvanta
