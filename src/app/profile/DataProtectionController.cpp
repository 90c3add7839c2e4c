/*
 * Shows two groups of three radio buttons and keeps them in step with two stored texts. Opening
 * the screen starts one read per group, and each answer passes through loaded, which selects a
 * button and fills the setting. A tap passes through choose, which updates the same setting and
 * writes it. Both paths mark their group as known, and setImageSettings relies on those two flags
 * to decide what may be written.
 */
#include "app/profile/DataProtectionController.hpp"

#include <nlohmann/json.hpp>

#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/RadioButton.hpp"
#include "app/common/ScreenElements.hpp"
#include "app/realtime/Connectivity.hpp"
#include "app/realtime/DataProtectionRecord.hpp"
#include "app/realtime/SeenSettings.hpp"
#include "platform/database/DataSnapshot.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"

namespace norvanta {

using namespace platform::ui;
using platform::database::DataEventType;
using platform::database::DataSnapshot;

// Needs a controller already owned by a shared_ptr, so it can't be used in a constructor.
std::shared_ptr<DataProtectionController> DataProtectionController::self() {
    return std::static_pointer_cast<DataProtectionController>(shared_from_this());
}

void DataProtectionController::loadView() {
    auto root = makeScreenRoot();
    const double width = root->frame().width();
    auto me = self();
    bannerHeader = addBannerHeader(*root);
    auto btnBack = makeButton("btnBack", "Back", {8, 78, 60, 32});
    btnBack->addTarget(me, &DataProtectionController::back, ControlEvent::touchUpInside);
    root->addSubview(btnBack);
    root->addSubview(makeLabel("lblTitle", "Data Protection", {76, 78, width - 152, 32}));

    using Action = void (DataProtectionController::*)(Control&);
    struct Choice {
        const char* radio;
        const char* caption;
        const char* key;
        Action action;
        std::shared_ptr<RadioButton>* outlet;
    };
    // Lays out a caption with its choices below, 40 points apart. With top at 126 the rows start
    // at 166, 206 and 246 and the last label ends at 278, clear of the next group at 306. Each
    // radio is 24 high and sits 4 below the row's top, which centres it on the 32 high label.
    auto group = [&](const char* captionId, const char* captionKey, double top, std::initializer_list<Choice> choices) {
        root->addSubview(makeLabel(captionId, captionKey, {20, top, width - 40, 32}));
        double y = top + 40;
        for (const auto& c : choices) {
            auto radio = RadioButton::fromInterface({28, y + 4, 24, 24});
            radio->accessibilityIdentifier = c.radio;
            radio->addTarget(me, c.action, ControlEvent::touchUpInside);
            root->addSubview(radio);
            root->addSubview(makeLabel(c.caption, c.key, {60, y, width - 80, 32}));
            *c.outlet = radio;
            y += 40;
        }
    };
    group("lblMyImage", "Who can see my profile picture?", 126,
          {{"btnAnybody", "lblAnybody", "Anybody", &DataProtectionController::myImageAnybodyAction, &btnAnybody},
           {"btnNobody", "lblNobody", "Nobody", &DataProtectionController::myImageNobodyAction, &btnNobody},
           {"btnFav", "lblFav", "Only Favourite", &DataProtectionController::myImageFavouriteAction, &btnFav}});
    group("lblLastSeen", "Who can see my last seen?", 306,
          {{"btnLastAny", "lblLastAny", "Anybody", &DataProtectionController::lastSeenAnybodyAction, &btnLastAny},
           {"btnLastNo", "lblLastNo", "Nobody", &DataProtectionController::lastseenNobodyAction, &btnLastNo},
           {"btnLastFav", "lblLastFav", "Only Favourite", &DataProtectionController::lastSeenFavouriteAction, &btnLastFav}});
    // Has to follow the group calls: the outlets are filled there, and this list copies the
    // pointers.
    myImageButtons = {btnAnybody, btnNobody, btnFav};
    setView(root);
}

void DataProtectionController::viewDidLoad() {
    // The reference must be set before internetConnection, because fetchSettings gives up without
    // one.
    dataProtectionRef = DataProtectionRecord::reference(LoginDefaults().userId().value_or(""));
    internetConnection();
    hostBanner(*bannerHeader);
}

// Covers ways of leaving other than the Back button; after Back the record is written once more.
void DataProtectionController::viewDidDisappear(bool) { setImageSettings(); }

// Offline, no read is started, so no button is selected and neither group is known until the user
// taps one.
void DataProtectionController::internetConnection() {
    if (Connectivity::isConnectedToInternet())
        fetchSettings();
    else
        showAlert(*this, "", languageSelectedStringForKey("Please check your internet connection"));
}

void DataProtectionController::fetchSettings() {
    // Checked before the overlay goes up, since without a read nothing would dismiss it.
    if (!dataProtectionRef) return;
    auto overlay = showHUD(*this);
    // The callbacks hold the screen weakly, so a slow read doesn't keep it alive. The overlay is
    // held strongly and is dismissed even when the screen has gone.
    std::weak_ptr<DataProtectionController> weak = self();
    dataProtectionRef->child(DataProtectionRecord::imgStatus)
        .observeSingleEvent(DataEventType::value, [weak, overlay](const DataSnapshot& snapshot) {
            overlay->dismiss();
            if (auto me = weak.lock()) me->loaded(Group::image, snapshot.value(), snapshot.exists());
        });
    // The two reads may finish in either order. The overlay follows the picture read only, so this
    // answer can arrive after it has closed.
    dataProtectionRef->child(DataProtectionRecord::lastseenStatus)
        .observeSingleEvent(DataEventType::value, [weak](const DataSnapshot& snapshot) {
            if (auto me = weak.lock()) me->loaded(Group::lastSeen, snapshot.value(), snapshot.exists());
        });
}

void DataProtectionController::loaded(Group group, const nlohmann::json& value, bool exists) {
    bool& known = group == Group::image ? imageKnown_ : lastSeenKnown_;
    if (known) return;  // the user chose while the read was on its way: the choice stands
    known = true;
    // Anything but a text counts as no choice stored.
    const std::string v = exists && value.is_string() ? value.get<std::string>() : DataProtectionRecord::anybody;
    auto& any = group == Group::image ? btnAnybody : btnLastAny;
    auto& no = group == Group::image ? btnNobody : btnLastNo;
    auto& fav = group == Group::image ? btnFav : btnLastFav;
    // Any text other than the two compared here selects the favourites button, and the setting
    // keeps the text as it was read, so a later write puts the same text back.
    if (v == DataProtectionRecord::anybody)
        any->setSelected(true);
    else if (v == DataProtectionRecord::nobody)
        no->setSelected(true);
    else
        fav->setSelected(true);
    (group == Group::image ? imgeSetting : lastseenSetting) = v;
}

// Handles a tap for both groups. The setting and its known flag must be updated before
// setImageSettings runs, or the write would carry the old value or leave the group out.
void DataProtectionController::choose(Control& sender, Group group, const std::string& value) {
    sender.setSelected(!sender.isSelected());
    if (!sender.isSelected()) {
        platform::runtime::consoleLog("Not Selected");
        return;
    }
    const auto& buttons = group == Group::image ? std::vector{btnAnybody, btnNobody, btnFav}
                                                : std::vector{btnLastAny, btnLastNo, btnLastFav};
    // The tapped button is recognised by address and keeps its selection; the other two in its
    // group are cleared, and the other group isn't touched.
    for (const auto& b : buttons)
        if (b.get() != &sender) b->setSelected(false);
    (group == Group::image ? imgeSetting : lastseenSetting) = value;
    (group == Group::image ? imageKnown_ : lastSeenKnown_) = true;
    setImageSettings();
}

// The texts written by these actions come from the seen-settings enums, while loaded compares with
// the DataProtectionRecord constants. The two sets must stay equal for a stored choice to select
// the right button when the screen opens again.
void DataProtectionController::myImageAnybodyAction(Control& s) { choose(s, Group::image, rawValue(ImageSeenSettings::anybody)); }
void DataProtectionController::myImageNobodyAction(Control& s) { choose(s, Group::image, rawValue(ImageSeenSettings::nobody)); }
void DataProtectionController::myImageFavouriteAction(Control& s) {
    choose(s, Group::image, rawValue(ImageSeenSettings::favourites));
}
void DataProtectionController::lastSeenAnybodyAction(Control& s) { choose(s, Group::lastSeen, rawValue(LastSeenSettings::anybody)); }
void DataProtectionController::lastseenNobodyAction(Control& s) { choose(s, Group::lastSeen, rawValue(LastSeenSettings::nobody)); }
void DataProtectionController::lastSeenFavouriteAction(Control& s) {
    choose(s, Group::lastSeen, rawValue(LastSeenSettings::favourites));
}

void DataProtectionController::setImageSettings() {
    if (!dataProtectionRef) return;
    // Setting the whole node replaces both keys, so this needs both values.
    if (imageKnown_ && lastSeenKnown_) {
        dataProtectionRef->setValue(DataProtectionRecord::value(imgeSetting, lastseenSetting));
        return;
    }
    // For example, a tap on "Nobody" for the picture before either read returns sets imageKnown_
    // alone, so just the picture key is written. The late picture answer is then dropped by
    // loaded, while the last-seen answer still fills its own group.
    if (imageKnown_) dataProtectionRef->child(DataProtectionRecord::imgStatus).setValue(imgeSetting);
    if (lastSeenKnown_) dataProtectionRef->child(DataProtectionRecord::lastseenStatus).setValue(lastseenSetting);
}

void DataProtectionController::back(Control&) {
    // Leaving before either group is known writes nothing, as both flags are still false.
    setImageSettings();
    if (auto nav = navigationController()) nav->popViewController(true);
}

}  // namespace norvanta
