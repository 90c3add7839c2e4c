/*
 * Runs the notification settings screen and carries each change to the controls, the in-memory
 * NotificationAlert and the user's database record. A switch handler updates the setting strings,
 * writes the record through saveNotificationOnFirebase and ends in showWrittenState, which redraws
 * from the members. Table rows also read their own value from the record, and writes_ lets a late
 * answer be dropped after a newer write. The light colour takes another path: the chooser reports
 * an index to selctedColor, which stores it in LoginDefaults and not in the record.
 */
#include "app/notifications/NotificationController.hpp"

#include <nlohmann/json.hpp>

#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/InspectableLocalization.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/PopupAnimation.hpp"
#include "app/common/RadioButton.hpp"
#include "app/common/Theme.hpp"
#include "app/common/ViewFunctions.hpp"
#include "app/realtime/NotificationAlert.hpp"
#include "app/realtime/NotificationSettingsRecord.hpp"
#include "platform/database/DataSnapshot.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Nib.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/Switch.hpp"

namespace norvanta {

using namespace platform::ui;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using Record = NotificationSettingsRecord;

namespace {

// Shared by the table, its cells and the strips below it; the table's height is five times this,
// one for each title in arrValues.
constexpr double kRowHeight = 50;
// Must stay the position of "Light" in arrValues; this row shows the colour button in place of a
// switch.
constexpr int kLightRow = 3;

// The rows whose switch reads and writes one child of the record.
const char* childOfRow(int row) {
    // Row 0 is the master switch and row 3 the colour button. Both give null, on which
    // cellForRowAt returns before it reads a child.
    switch (row) {
    case 1: return Record::tone;
    case 2: return Record::vibrate;
    case 4: return Record::message;
    default: return nullptr;
    }
}

std::shared_ptr<Label> switchRowLabel(const std::string& id, const std::string& key, Rect frame) {
    auto label = std::make_shared<Label>(frame);
    label->accessibilityIdentifier = id;
    xibLocKey(*label, key);
    return label;
}

std::shared_ptr<Switch> makeSwitch(const std::string& id, Rect frame) {
    auto toggle = std::make_shared<Switch>(frame);
    toggle->accessibilityIdentifier = id;
    return toggle;
}

// A strip below the table: a label and a control on the right.
std::shared_ptr<View> makeStrip(const std::string& id, double y, double width) {
    auto strip = std::make_shared<View>(Rect{0, y, width, kRowHeight});
    strip->accessibilityIdentifier = id;
    return strip;
}

// The notification table's prototype: title, row switch and colour button, wired to the cell.
std::shared_ptr<TableViewCell> notificationCellPrototype(double width) {
    auto cell = std::make_shared<SettingCell>();
    cell->setFrame({0, 0, width, kRowHeight});
    cell->titleLbl = std::make_shared<Label>(Rect{16, 0, width - 100, kRowHeight});
    cell->titleLbl->accessibilityIdentifier = "titleLbl";
    cell->contentView()->addSubview(cell->titleLbl);
    // The switch is 51 wide and starts at width - 67, which leaves 16 to the right edge: 253 to
    // 304 on a width of 320.
    cell->switchToggle = makeSwitch("switchToggle", {width - 67, 10, 51, 31});
    cell->switchToggle->addTarget(cell, &SettingCell::switchAction, ControlEvent::valueChanged);
    cell->contentView()->addSubview(cell->switchToggle);
    // Lies within the area of the switch, 264 to 294 on a width of 320, so cellForRowAt hides one
    // of the two in each row.
    cell->btnColor = std::make_shared<Button>(Rect{width - 56, 10, 30, 30});
    cell->btnColor->accessibilityIdentifier = "btnColor";
    cell->btnColor->addTarget(cell, &SettingCell::chooseColorAction, ControlEvent::touchUpInside);
    cell->contentView()->addSubview(cell->btnColor);
    return cell;
}

void tint(Button& button, const std::string& hex) {
    const auto color = colorFromHexString(hex);
    button.tintColor = color;
    button.backgroundColor = color;
}

}  // namespace

// Both lists are used by position. The order of the titles is tied to childOfRow, kLightRow and
// the tags in switchActionPerformed, the order of the colours to the button tags of ColorView and
// to the index already stored in LoginDefaults. An entry added in the middle would shift the
// meaning of those after it.
NotificationController::NotificationController()
    : arrValues{"Use Custom Notification", "Notification tone", "Vibrate", "Light", "Message in push notifications"},
      colorArr{"#008000", "#FF0000", "#0000FF", "#FFA500", "#00FFFF", "#FF00FF", "#FFFFFF"} {}

// Needs the controller to be owned by a shared_ptr already, as shared_from_this does, so it cannot
// be used in the constructor.
std::shared_ptr<NotificationController> NotificationController::self() {
    return std::static_pointer_cast<NotificationController>(shared_from_this());
}

// Builds the whole view tree in code, from the top down: banner, title line, table, then the
// strips. The table's start at 120 is written again in the formula for y, so moving the table
// means changing both.
void NotificationController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->backgroundColor = Color::white();
    const double width = root->frame().width();
    auto me = self();

    bannerHeader = std::make_shared<View>(Rect{0, 20, width, 50});
    bannerHeader->accessibilityIdentifier = "bannerHeader";
    root->addSubview(bannerHeader);

    auto btnBack = std::make_shared<Button>(Rect{8, 78, 60, 32});
    btnBack->accessibilityIdentifier = "btnBack";
    xibLocKey(*btnBack, std::string("Back"));
    btnBack->addTarget(me, &NotificationController::back, ControlEvent::touchUpInside);
    root->addSubview(btnBack);
    root->addSubview(switchRowLabel("lblTitle", "Notification settings", {76, 78, width - 92, 32}));

    tableView = std::make_shared<TableView>(Rect{0, 120, width, kRowHeight * 5});
    tableView->accessibilityIdentifier = "tableView";
    tableView->rowHeight = kRowHeight;
    // Rows react only through the controls inside them.
    tableView->allowsSelection = false;
    // The width is captured by value because the table may build cells after loadView has
    // returned.
    tableView->registerCell(SettingCell::kIdentifier, [width] { return notificationCellPrototype(width); });
    tableView->setDataSource(me);
    tableView->setDelegate(me);
    root->addSubview(tableView);

    // The separate controls. The table's rows carry the master, tone and vibration switches,
    // so their separate twins stay hidden; the light button and the message switch show while
    // the master is on.
    double y = 120 + kRowHeight * 5 + 10;
    // y is 120 + 250 + 10 = 380. This strip, the tone and vibration strips and LightView all take
    // that same place, which works only while the first three stay hidden.
    auto customStrip = makeStrip("customNotificationView", y, width);
    customStrip->setHidden(true);
    customNotificationlbl = switchRowLabel("customNotificationlbl", "Use Custom Notification", {16, 0, width - 100, kRowHeight});
    customToggle = makeSwitch("customToggle", {width - 67, 10, 51, 31});
    customToggle->addTarget(me, &NotificationController::mainToggleChanged, ControlEvent::valueChanged);
    customStrip->addSubview(customNotificationlbl);
    customStrip->addSubview(customToggle);
    root->addSubview(customStrip);

    NotificationToneView = makeStrip("NotificationToneView", y, width);
    NotificationToneView->setHidden(true);
    lblNotificationTitle = switchRowLabel("lblNotificationTitle", "Notification tone", {16, 0, width - 100, kRowHeight});
    notificationToggle = makeSwitch("notificationToggle", {width - 67, 10, 51, 31});
    notificationToggle->addTarget(me, &NotificationController::notificationToggleChanged, ControlEvent::valueChanged);
    NotificationToneView->addSubview(lblNotificationTitle);
    NotificationToneView->addSubview(notificationToggle);
    root->addSubview(NotificationToneView);

    VibrateView = makeStrip("VibrateView", y, width);
    VibrateView->setHidden(true);
    vibrateToggle = makeSwitch("vibrateToggle", {width - 67, 10, 51, 31});
    vibrateToggle->addTarget(me, &NotificationController::vibrateToggleChanged, ControlEvent::valueChanged);
    VibrateView->addSubview(switchRowLabel("lblVibrateTitle", "Vibrate", {16, 0, width - 100, kRowHeight}));
    VibrateView->addSubview(vibrateToggle);
    root->addSubview(VibrateView);

    LightView = makeStrip("LightView", y, width);
    lblLightTitle = switchRowLabel("lblLightTitle", "Light", {16, 0, width - 100, kRowHeight});
    btnLight = std::make_shared<Button>(Rect{width - 56, 10, 30, 30});
    btnLight->accessibilityIdentifier = "btnLight";
    btnLight->addTarget(me, &NotificationController::lightAction, ControlEvent::touchUpInside);
    LightView->addSubview(lblLightTitle);
    LightView->addSubview(btnLight);
    root->addSubview(LightView);

    // One row below the light strip, at 430.
    MessageNotificationsView = makeStrip("MessageNotificationsView", y + kRowHeight, width);
    lblMessageInPushNot =
        switchRowLabel("lblMessageInPushNot", "Message in push notifications", {16, 0, width - 100, kRowHeight});
    messageToggle = makeSwitch("messageToggle", {width - 67, 10, 51, 31});
    messageToggle->addTarget(me, &NotificationController::messageTogleChanged, ControlEvent::valueChanged);
    MessageNotificationsView->addSubview(lblMessageInPushNot);
    MessageNotificationsView->addSubview(messageToggle);
    root->addSubview(MessageNotificationsView);

    setView(root);
}

// prepareItemsForPresentation sets the record reference and the colour, fetchNotificationSetting
// the master state. cellForRowAt uses all three, so both calls belong before the rows are built.
void NotificationController::viewDidLoad() {
    ViewController::viewDidLoad();
    prepareItemsForPresentation();
    fetchNotificationSetting();
    hostBanner(*bannerHeader);
}

void NotificationController::prepareItemsForPresentation() {
    tableView->setTableFooterView(std::make_shared<View>(Rect{}));
    // Without a signed-in user the reference stays empty: saves then write nothing, and rows show
    // only what the screen itself knows.
    notificationRef.reset();
    if (auto userId = LoginDefaults().userId()) notificationRef = Record::reference(*userId);
    showLightColour();
}

// The stored index picks the colour; one outside the list (a damaged or foreign value) shows
// the first colour and stays stored as it is.
void NotificationController::showLightColour() {
    const auto index = LoginDefaults().ledColour();
    // With seven colours 0 to 6 are accepted; -1 or 7 shows the first, green. The lower bound is
    // tested first, so the cast to an unsigned size never meets a negative number.
    selctedColor_ = index >= 0 && index < std::int64_t(colorArr.size()) ? colorArr[std::size_t(index)] : colorArr[0];
    tint(*btnLight, selctedColor_);
}

// Takes the state from the in-memory NotificationAlert, not from the database; the rows read the
// record themselves in cellForRowAt.
void NotificationController::fetchNotificationSetting() {
    const auto& alert = NotificationAlert::sharedInstance();
    const bool on = alert.customNotification;
    LightView->setHidden(!on);
    MessageNotificationsView->setHidden(!on);
    toggleValue = on ? Record::online : Record::offline;
    customToggle->setOn(on);
    messageToggle->setOn(on);
    messageToggle->isUserInteractionEnabled = on;
    messageToggle->setOn(alert.pushNotification);
}

// Writes the four children as one value, so a caller that changes one setting must pass the
// current text of the others too.
void NotificationController::saveNotificationOnFirebase(const std::string& noti_status, const std::string& tone,
                                                        const std::string& vibrate, const std::string& message) {
    if (!notificationRef) return;
    // Raised before the write, so that a read begun earlier no longer matches the count and its
    // answer is dropped in cellForRowAt.
    ++writes_;
    notificationRef->setValue(nlohmann::json{
        {Record::notiStatus, noti_status}, {Record::tone, tone}, {Record::vibrate, vibrate}, {Record::message, message}});
}

// Handles the separate master switch. Turning it on sets tone, vibration and message to on
// together, turning it off sets the three to off; what they were before is not kept.
void NotificationController::mainToggleChanged(Control& sender) {
    auto* toggle = dynamic_cast<Switch*>(&sender);
    // The action gets a plain Control; anything but a Switch has no on or off state to read and is
    // ignored.
    if (!toggle) return;
    auto& alert = NotificationAlert::sharedInstance();
    auto& app = Application::shared();
    if (toggle->isOn()) {
        alert.customNotification = alert.vibrate = alert.pushNotification = alert.notigicationTone = true;
        LightView->setHidden(false);
        MessageNotificationsView->setHidden(false);
        // showWrittenState and later saves read these strings, so they have to match the values
        // written to the record.
        messageSetting = vibrateSetting = toneSetting = Record::on;
        saveNotificationOnFirebase(Record::online, Record::on, Record::on, Record::on);
        toggleValue = Record::online;
        messageToggle->setOn(true);
        app.registerForRemoteNotifications();
        messageToggle->isUserInteractionEnabled = true;
    } else {
        app.unregisterForRemoteNotifications();
        alert.customNotification = alert.pushNotification = false;
        LightView->setHidden(true);
        MessageNotificationsView->setHidden(true);
        toggleValue = Record::offline;
        messageSetting = vibrateSetting = toneSetting = Record::off;
        saveNotificationOnFirebase(Record::offline, Record::off, Record::off, Record::off);
        messageToggle->setOn(false);
        messageToggle->isUserInteractionEnabled = false;
    }
    showWrittenState();
}

void NotificationController::notificationToggleChanged(Control& sender) {
    separateToggleChanged(sender, toneSetting, NotificationAlert::sharedInstance().notigicationTone);
}

void NotificationController::vibrateToggleChanged(Control& sender) {
    separateToggleChanged(sender, vibrateSetting, NotificationAlert::sharedInstance().vibrate);
}

void NotificationController::messageTogleChanged(Control& sender) {
    separateToggleChanged(sender, messageSetting, NotificationAlert::sharedInstance().pushNotification);
}

// Shared by the tone, vibration and message switches. setting refers to the screen's own string
// for the switch and flag to its counterpart in NotificationAlert, so assigning them here changes
// both places.
void NotificationController::separateToggleChanged(Control& sender, std::string& setting, bool& flag) {
    auto* toggle = dynamic_cast<Switch*>(&sender);
    if (!toggle) return;
    auto& app = Application::shared();
    if (toggle->isOn()) {
        app.registerForRemoteNotifications();
        flag = true;
        setting = Record::on;
        saveNotificationOnFirebase(Record::online, toneSetting, vibrateSetting, messageSetting);
    } else {
        app.unregisterForRemoteNotifications();
        // setting is one of the three strings passed to the save below, so it has to change first.
        // With all three on, turning tone off writes off, on, on.
        setting = Record::off;
        flag = false;
        saveNotificationOnFirebase(toggleValue, toneSetting, vibrateSetting, messageSetting);
    }
    showWrittenState();
}

void NotificationController::back(Control&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

void NotificationController::lightAction(Control&) { openColorChooser(true); }

void NotificationController::chooseColorAction() { openColorChooser(false); }

// Opens the chooser with the stored colour preselected. With pinned, addSubviewWitParentSize
// places it before the preselection; otherwise it takes the view's present bounds and is added
// afterwards.
void NotificationController::openColorChooser(bool pinned) {
    auto chooser = Nib::load<ColorView>(ColorView::kNibName);
    if (!chooser) return;
    // popup holds the chooser strongly while the chooser holds its delegate weakly, so the two do
    // not keep each other alive.
    chooser->delegate = std::static_pointer_cast<ChooseColorDelegate>(self());
    if (pinned)
        addSubviewWitParentSize(*view(), chooser);
    else
        chooser->setFrame(view()->bounds());
    chooser->selctedLedColourIndex = int(LoginDefaults().ledColour());
    // Matched by tag and not by position, as the order of this list differs from that of the
    // colours. A stored index that no tag matches, such as 7, selects nothing.
    for (const auto& button : {chooser->btngreen, chooser->btnblue, chooser->btnred, chooser->btnorange,
                               chooser->btncyan, chooser->btnmagenta, chooser->btnwhite})
        if (button && button->tag == chooser->selctedLedColourIndex) button->setSelected(true);
    if (!pinned) view()->addSubview(chooser);
    view()->bringSubviewToFront(chooser);
    // Kept so that dismissView can find the chooser again.
    popup = chooser;
    popupBounceIn(chooser);
}

// Called on each new selection while the chooser is still open. The choice is stored at once, so
// closing with Cancel does not take it back.
void NotificationController::selctedColor(int index, const std::string&) {
    if (index < 0 || index >= int(colorArr.size())) return;
    // The member is set as well as the tints, because cellForRowAt takes the colour from it when
    // the "Light" row is built later.
    selctedColor_ = colorArr[std::size_t(index)];
    LoginDefaults().setLedColour(index);
    tint(*btnLight, selctedColor_);
    // The "Light" row follows at once.
    if (auto cell = std::dynamic_pointer_cast<SettingCell>(tableView->cellForRow({0, kLightRow})); cell && cell->btnColor)
        tint(*cell->btnColor, selctedColor_);
}

// Closes in two steps: the chooser shrinks for 0.2 seconds and is then removed within a second
// animation of 0.15. The lambdas hold the chooser by shared_ptr, so it lives until it is removed,
// but the screen only weakly, as that may be gone by then.
void NotificationController::dismissView() {
    auto chooser = popup;
    if (!chooser) return;
    std::weak_ptr<NotificationController> weak = self();
    View::animate(0.2, [chooser] { chooser->transform = Transform::scale(0.001, 0.001); }, [chooser, weak](bool) {
        View::animate(0.15, [chooser, weak] {
            chooser->removeFromSuperview();
            if (auto me = weak.lock(); me && me->isViewLoaded()) me->view()->layoutIfNeeded();
        });
    });
}

int NotificationController::numberOfRowsInSection(TableView&, int) { return int(arrValues.size()); }

// Sets up one row in three stages: its looks, then the state the screen already knows, then a read
// of the record that may correct it later. Cells are reused, so text, tag, hidden flags and
// interaction are set again each time.
std::shared_ptr<TableViewCell> NotificationController::cellForRowAt(TableView& table, IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<SettingCell>(table.dequeueReusableCell(SettingCell::kIdentifier, indexPath));
    if (!cell || !cell->titleLbl || !cell->switchToggle || !cell->btnColor) return cell;
    const int row = indexPath.row;
    cell->delegate = std::static_pointer_cast<SwitchDelegate>(self());
    cell->titleLbl->font = Font::named(row == 0 ? "Abel-regular" : "Patua One", 18);
    cell->titleLbl->setText(arrValues[std::size_t(row)]);
    tint(*cell->btnColor, selctedColor_);
    cell->btnColor->setHidden(row != kLightRow);
    cell->switchToggle->setHidden(row == kLightRow);
    // The late answer below compares this tag with its row, and switchActionPerformed tests the
    // same row numbers.
    cell->switchToggle->tag = row;

    // With the master off, the switches show off, only the one in row 0 can be used, and no read
    // is started.
    if (toggleValue != Record::online) {
        cell->switchToggle->isUserInteractionEnabled = row == 0;
        cell->switchToggle->setOn(false);
        return cell;
    }
    cell->switchToggle->isUserInteractionEnabled = true;
    if (row == 0) cell->switchToggle->setOn(true);
    const char* key = childOfRow(row);
    // Rows 0 and 3 end here. The choice of setting below relies on that: it tests for 1 and 2 and
    // takes whatever is left as the message row.
    if (!key) return cell;
    // Until its value is read (and when there is none), a row shows what the screen last read
    // or wrote for it, off when nothing (as every reader of the record takes a value other than
    // "on"): a row reloaded after a write never shows off meanwhile, and a reused cell never
    // shows its last row's.
    const std::string& known = row == 1 ? toneSetting : row == 2 ? vibrateSetting : messageSetting;
    cell->switchToggle->setOn(known == Record::on);
    if (!notificationRef) return cell;
    // A late answer reaches only a screen that is still there and has not written since (the
    // answer would hold what that write replaced), and a cell still showing this row (a
    // scrolled table hands the cell to another row meanwhile).
    std::weak_ptr<NotificationController> weak = self();
    std::weak_ptr<SettingCell> weakCell = cell;
    // The count is copied when the read starts. If writes_ is 4 now and 5 when the answer comes, a
    // save happened in between and the answer is dropped.
    auto answered = [weak, weakCell, row, writes = writes_](const DataSnapshot& s) {
        auto me = weak.lock();
        if (!me || me->writes_ != writes || !s.exists() || !s.value().is_string()) return;
        // get_ref throws on a value of another type, which the is_string test above rules out.
        const auto& text = s.value().get_ref<const std::string&>();
        (row == 1 ? me->toneSetting : row == 2 ? me->vibrateSetting : me->messageSetting) = text;
        auto cell = weakCell.lock();
        if (cell && cell->switchToggle && cell->switchToggle->tag == row) cell->switchToggle->setOn(text == Record::on);
    };
    // A row reads once each time it is built, so a reload with the master on can start three
    // reads, one each for rows 1, 2 and 4.
    notificationRef->child(key).observeSingleEvent(DataEventType::value, std::move(answered));
    return cell;
}

void NotificationController::switchActionPerformed(bool isOn, int tag) {
    if (isOn) {
        // The master row, tag 0, matches none of these tests, so turning it on writes the three
        // settings as they stand, whereas mainToggleChanged sets them all to on.
        if (tag == 1) toneSetting = Record::on;
        if (tag == 2) vibrateSetting = Record::on;
        if (tag == 4) messageSetting = Record::on;
        saveNotificationOnFirebase(Record::online, toneSetting, vibrateSetting, messageSetting);
        if (notificationRef) notificationRef->child(Record::notiStatus).setValue(Record::online);
        toggleValue = Record::online;
    } else {
        toneSetting = vibrateSetting = messageSetting = Record::off;
        saveNotificationOnFirebase(Record::offline, Record::off, Record::off, Record::off);
        toggleValue = Record::offline;
    }
    // The in-memory copy holds what the record now holds, so the screen opens right next time.
    auto& alert = NotificationAlert::sharedInstance();
    alert.customNotification = toggleValue != Record::offline;
    alert.notigicationTone = toneSetting == Record::on;
    alert.vibrate = vibrateSetting == Record::on;
    alert.pushNotification = messageSetting == Record::on;
    showWrittenState();
}

// Brings the separate controls and the table in line with toggleValue and the three setting
// strings. The switch handlers call it last, once these have changed; it writes nothing to the
// record itself.
void NotificationController::showWrittenState() {
    const bool on = toggleValue == Record::online;
    customToggle->setOn(on);
    LightView->setHidden(!on);
    MessageNotificationsView->setHidden(!on);
    messageToggle->isUserInteractionEnabled = on;
    // Needs both: while the master is offline the switch shows off even if messageSetting is still
    // on.
    messageToggle->setOn(on && messageSetting == Record::on);
    notificationToggle->setOn(toneSetting == Record::on);
    vibrateToggle->setOn(vibrateSetting == Record::on);
    // Rebuilds the rows from the same members, so those must be final by now. The reads it starts
    // carry the count of the write just made and are therefore not dropped on its account.
    tableView->reloadData();
}

}  // namespace norvanta
