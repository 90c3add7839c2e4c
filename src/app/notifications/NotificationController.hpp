#pragma once
// The notification settings screen ("Notification" in "TabBar"): a table of five rows (the
// master switch "Use Custom Notification", tone, vibration, the light colour, message pushes)
// and the separate light button and message switch, all writing the signed-in user's record
// Notifications/<id> as they change. The master state comes from NotificationAlert when the
// screen opens; the light colour is an index kept on the device only (LoginDefaults ledColour).
// After every write the table and the separate controls show what the record now holds, and
// a row switch brings the in-memory copy along. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/widgets/SettingCell.hpp"
#include "app/notifications/ColorView.hpp"
#include "platform/database/DatabaseReference.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {
class Button;
class Control;
class Label;
class Switch;
}  // namespace platform::ui

namespace norvanta {

class NotificationController : public platform::ui::ViewController,
                               public SwitchDelegate,
                               public ChooseColorDelegate,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate {
public:
    NotificationController();
    std::string className() const override { return "NotificationController"; }

    // Outlets, made by loadView as the storyboard lays them out.
    std::shared_ptr<platform::ui::Label> lblLightTitle;
    std::shared_ptr<platform::ui::Label> lblNotificationTitle;
    std::shared_ptr<platform::ui::Label> lblMessageInPushNot;
    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<platform::ui::Switch> notificationToggle;  // tone
    std::shared_ptr<platform::ui::Switch> customToggle;        // master
    std::shared_ptr<platform::ui::TableView> tableView;
    std::shared_ptr<platform::ui::Button> btnLight;
    std::shared_ptr<platform::ui::Switch> messageToggle;
    std::shared_ptr<platform::ui::Label> customNotificationlbl;
    std::shared_ptr<platform::ui::View> LightView;
    std::shared_ptr<platform::ui::View> NotificationToneView;
    std::shared_ptr<platform::ui::View> MessageNotificationsView;
    std::shared_ptr<platform::ui::View> VibrateView;
    std::shared_ptr<platform::ui::Switch> vibrateToggle;  // the vibration switch

    // The colour chooser last opened.
    std::shared_ptr<ColorView> popup;
    // Notifications/<signed-in id>; none without a usable signed-in id (nothing is written).
    std::optional<platform::database::DatabaseReference> notificationRef;
    std::vector<std::string> arrValues;  // row titles, shown as they stand
    std::vector<std::string> colorArr;   // light colours by index
    std::string toggleValue;             // "online" or "offline" once open
    // The hex text of the chosen light colour. (The chooser's report selctedColor(_:_:)
    // shares the name; the field takes the underscore.)
    std::string selctedColor_ = "#008000";
    std::string toneSetting;
    std::string vibrateSetting;
    std::string messageSetting;

    void loadView() override;
    void viewDidLoad() override;

    // Actions.
    void mainToggleChanged(platform::ui::Control& sender);
    void notificationToggleChanged(platform::ui::Control& sender);
    void vibrateToggleChanged(platform::ui::Control& sender);
    void messageTogleChanged(platform::ui::Control& sender);
    void back(platform::ui::Control& sender);
    void lightAction(platform::ui::Control& sender);

    // Table.
    int numberOfRowsInSection(platform::ui::TableView& table, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAt(platform::ui::TableView& table,
                                                              platform::ui::IndexPath indexPath) override;
    // SwitchDelegate: a row's switch, the "Light" row's colour button.
    void switchActionPerformed(bool isOn, int tag) override;
    void chooseColorAction() override;
    // ChooseColorDelegate.
    void selctedColor(int index, const std::string& name) override;
    void dismissView() override;

private:
    void prepareItemsForPresentation();
    void fetchNotificationSetting();
    void saveNotificationOnFirebase(const std::string& noti_status, const std::string& tone,
                                    const std::string& vibrate, const std::string& message);
    // A separate tone, vibration or message switch.
    void separateToggleChanged(platform::ui::Control& sender, std::string& setting, bool& flag);
    void openColorChooser(bool pinned);
    void showLightColour();
    // After a write: the rows and the separate controls show the written values.
    void showWrittenState();
    std::shared_ptr<NotificationController> self();

    // Counts the screen's writes: a row read started before the latest write answers with what
    // that write replaced, and is dropped (the reload after the write reads again).
    std::uint64_t writes_ = 0;
};

}  // namespace norvanta
