/*
 * Shows the settings table, opens what its rows lead to, and carries out the language switch, the
 * distance warning switch and the logout. Row numbers hold it together: titles, switches and taps
 * are all matched by position. The switches show and flip stored values, so the table can be
 * reloaded at any time. Logout runs from a confirmation through the back end's reply to
 * finishLogout, which clears the device and shows the start screen.
 */
#include "app/profile/SetingViewController.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/Link.hpp"
#include "app/backend/ResultTuple.hpp"
#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/AppRoutes.hpp"
#include "app/common/Constants.hpp"
#include "app/common/DistanceWarning.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/ScreenElements.hpp"
#include "app/widgets/SettingCell.hpp"
#include "app/profile/PictureCache.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/DataSnapshot.hpp"
#include "platform/database/Database.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/services/location/LocationManager.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"

namespace norvanta {

using namespace platform::ui;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using platform::foundation::UserDefaults;

namespace {
// The position of a key is its row number, so this order has to agree with the row constants used
// for the cells and taps below.
constexpr const char* kRowKeys[] = {"Data Protection", "Notification",      "Help",
                                    "Delete Account",  "Logout",            "Distance Warning",
                                    "Switch to English"};

}  // namespace

// Filling the titles here gives the table its rows before the view is loaded. Nothing here may
// call self(), as no shared_ptr owns the screen yet.
SetingViewController::SetingViewController() { buildTitles(); }

std::shared_ptr<SetingViewController> SetingViewController::self() {
    return std::static_pointer_cast<SetingViewController>(shared_from_this());
}

// Run again after a language switch; without the clearing, the new titles would be appended as
// extra rows.
void SetingViewController::buildTitles() {
    arrValues.clear();
    for (const char* key : kRowKeys) arrValues.push_back(languageSelectedStringForKey(key));
}

void SetingViewController::loadView() {
    auto root = makeScreenRoot();
    const double width = root->frame().width();
    auto me = self();
    bannerHeader = addBannerHeader(*root);
    lblSettings = makeLabel("lblSettings", "SETTINGS", {20, 78, width - 40, 32});
    root->addSubview(lblSettings);
    tableView = std::make_shared<TableView>(Rect{0, 118, width, root->frame().height() - 118 - 56});
    tableView->accessibilityIdentifier = "tableView";
    tableView->rowHeight = 50;
    // The table belongs to the screen and keeps this factory, so a strong capture would make the
    // screen keep itself alive.
    tableView->registerCell(SettingCell::kIdentifier, [weak = std::weak_ptr<SetingViewController>(me), width] {
        // The switch gets its target when the cell is made. Doing this in cellForRowAt would add
        // it again each time a cell is reused.
        auto cell = SettingCell::settingsListPrototype(width);
        if (auto screen = weak.lock())
            cell->distanceSwitch->addTarget(screen, &SetingViewController::switchActionDistance, ControlEvent::valueChanged);
        return cell;
    });
    tableView->setDataSource(me);
    tableView->setDelegate(me);
    root->addSubview(tableView);
    setView(root);
}

void SetingViewController::viewDidLoad() {
    const auto id = currentUserId();
    // For an unusable id the reference stays unset, and fetchNotificationSetting then returns
    // without reading.
    if (isUsableNodeKey(id))
        notificationRef = platform::database::Database::database().reference(FirebaseNode::notification).child(id);
    fetchNotificationSetting();
    hostBanner(*bannerHeader);
}

void SetingViewController::viewWillAppear(bool) { tellDelegateAboutToAppear(); }

void SetingViewController::fetchNotificationSetting() {
    if (!notificationRef) return;
    std::weak_ptr<SetingViewController> weak = self();
    notificationRef->child("noti_status").observeSingleEvent(DataEventType::value, [weak](const DataSnapshot& s) {
        auto screen = weak.lock();
        // Only a stored "offline" changes passValue; a missing node or another value leaves it as
        // it was.
        if (screen && s.exists() && s.value() == "offline") screen->passValue = "offline";
    });
    // The other three are read as the screen always read them; nothing shows them here.
    for (const char* child : {"tone", "vibrate", "message"})
        notificationRef->child(child).observeSingleEvent(DataEventType::value, [](const DataSnapshot&) {});
}

int SetingViewController::numberOfRowsInSection(TableView&, int) { return static_cast<int>(arrValues.size()); }

std::shared_ptr<TableViewCell> SetingViewController::cellForRowAt(TableView& table, IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<SettingCell>(table.dequeueReusableCell(SettingCell::kIdentifier, indexPath));
    // A cell lacking its switch or label is returned as it is, since the code below dereferences
    // both.
    if (!cell || !cell->distanceSwitch || !cell->titleLbl) return cell;
    const int row = indexPath.row;
    // The tag tells switchActionDistance which row's switch was moved.
    cell->distanceSwitch->tag = row;
    // Hidden first because a reused cell may come from a row that showed its switch.
    cell->distanceSwitch->setHidden(true);
    if (row == rowDistanceWarning) {
        cell->distanceSwitch->setHidden(false);
        cell->distanceSwitch->setOn(DistanceWarning().getIsValid(currentUserId()), false);
    } else if (row == rowLanguage) {
        cell->distanceSwitch->setHidden(false);
        // Anything but "en", a missing code included, shows the switch as on.
        const auto code = UserDefaults::standard().string(Constants::userDefaults::languagecode);
        cell->distanceSwitch->setOn(code != "en", false);
    }
    if (row >= 0 && row < static_cast<int>(arrValues.size())) cell->titleLbl->setText(arrValues[row]);
    return cell;
}

void SetingViewController::didSelectRowAt(TableView&, IndexPath indexPath) {
    // The two switch rows fall to the default: a tap on the row itself does nothing, only its
    // switch acts.
    switch (indexPath.row) {
        case rowDataProtection: return push(VCIdentifier::dataProtection);
        case rowNotification: return push(VCIdentifier::notification);
        case rowHelp: return openHelp();
        case rowDeleteAccount: return push(VCIdentifier::deleteVC);
        case rowLogout: return logout();
        default: return;
    }
}

void SetingViewController::push(VCIdentifier identifier) {
    auto nav = navigationController();
    if (!nav) return;
    // An identifier that yields no screen leaves the stack unchanged.
    if (auto screen = NavigationHelper::shared().viewController(identifier, StoryboardName::tabBar))
        nav->pushViewController(screen, true);
}

void SetingViewController::openHelp() {
    const auto link = rawValue(Link::helpUrl);
    auto& app = Application::shared();
    if (app.canOpenURL(link)) (void)app.openURL(link);
}

void SetingViewController::switchActionDistance(Control& sender) {
    auto& defaults = UserDefaults::standard();
    if (sender.tag == rowLanguage) {
        const auto code = defaults.string(Constants::userDefaults::languagecode);
        // Flips the stored code instead of reading the switch: "en" becomes "de", and "de" or a
        // missing code becomes "en". It is stored before the texts are fetched again, so that the
        // label and titles come out in the new language, and the reload then sets the switch from
        // the stored code.
        defaults.set(Constants::userDefaults::languagecode, code == "en" ? "de" : "en");
        lblSettings->setText(languageSelectedStringForKey("SETTINGS"));
        buildTitles();
        tableView->reloadData();
    } else if (sender.tag == rowDistanceWarning) {
        const auto id = currentUserId();
        DistanceWarning warning;
        // Inverts the value stored for this user; the position of the switch is not consulted.
        warning.setvalidValue(!warning.getIsValid(id), id);
    }
}

void SetingViewController::logout() {
    auto alert = AlertController::make(languageSelectedStringForKey("Logout"),
                                       languageSelectedStringForKey("Are you sure you want to logout?"));
    std::weak_ptr<SetingViewController> weak = self();
    // Logout starts only from this action; NO has no handler and just closes the alert.
    alert->addAction(AlertAction::make(languageSelectedStringForKey("YES"), AlertAction::Style::destructive, [weak](AlertAction&) {
        if (auto screen = weak.lock()) screen->logoutAPI();
    }));
    alert->addAction(AlertAction::make(languageSelectedStringForKey("NO"), AlertAction::Style::defaultStyle));
    present(alert, true);
}

void SetingViewController::logoutAPI() {
    // Read once and carried through the reply, so finishLogout updates the record of the user the
    // request was made for.
    const auto id = currentUserId();
    std::weak_ptr<SetingViewController> weak = self();
    dataManager.logoutUserAccopunt(id, [weak, id](bool success, const std::string& message) {
        platform::runtime::DispatchQueue::main().async([weak, id, success, message] {
            auto screen = weak.lock();
            // An exact match, without the exclamation mark that the deletion reply carries. It
            // returns early, so the device stays signed in.
            if (message == "User does not exist") {
                if (screen) showAlertView(screen, "", message);
                return;
            }
            // The back end confirmed, or could not be reached: the device signs out either way.
            if (success || message == kTemporaryError) {
                if (screen) screen->finishLogout(id);
            }
        });
    });
}

// Runs on the main queue, from logoutAPI's reply. The realtime record is updated before the login
// data is cleared.
void SetingViewController::finishLogout(const std::string& id) {
    // An unusable id skips only the record; the sign-out on the device below still takes place.
    if (isUsableNodeKey(id)) {
        auto record = platform::database::Database::database().reference(FirebaseNode::users).child(id);
        record.child(FirebaseNode::deviceToken).setValue("");
        record.child(FirebaseNode::status).setValue("Offline");
    }
    LoginDefaults().logOut();
    removeRegisterStatus();
    // Queues the removals and returns at once; reads already find the pictures gone.
    removeCachedImages(UserDefaults::standard());
    // Otherwise location updates would go on after the sign-out.
    appRoutes().locationManager->stopUpdatingLocation();
    // Last, because it replaces the screens on show. The caller's shared pointer keeps this one
    // alive until the call returns.
    rootView(*this);
}

}  // namespace norvanta
