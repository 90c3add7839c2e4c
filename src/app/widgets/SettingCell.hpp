#pragma once
// The row of the two settings tables (prototype "SettingCellid"): a title, two switches and a
// colour button. The owning screen fills it for every row; the cell decides nothing. Its own
// switch (switchToggle) and colour button report to the delegate; the settings list wires
// distanceSwitch to its own action instead. Each table's prototype connects only the outlets
// that table uses. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/TableView.hpp"

namespace norvanta {

class SwitchDelegate {
public:
    virtual ~SwitchDelegate() = default;
    // The switch's new state, then its tag (the row the table gave it).
    virtual void switchActionPerformed(bool isOn, int tag) = 0;
    virtual void chooseColorAction() = 0;
};

class SettingCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "SettingCellid";

    explicit SettingCell(std::string reuseIdentifier = kIdentifier);
    // The settings list's prototype: a title and distanceSwitch (hidden until a row shows it).
    static std::shared_ptr<SettingCell> settingsListPrototype(double width);

    // Outlets; the cell's view tree owns them. None until a prototype connects them.
    std::shared_ptr<platform::ui::Switch> distanceSwitch;
    std::shared_ptr<platform::ui::Button> btnColor;
    std::shared_ptr<platform::ui::Switch> switchToggle;
    std::shared_ptr<platform::ui::Label> titleLbl;
    // The screen told of the cell's reports; held weakly (the screen owns the table).
    std::weak_ptr<SwitchDelegate> delegate;

    // Interface actions: switchToggle's value change, btnColor's tap.
    void switchAction(platform::ui::Control& sender);
    void chooseColorAction(platform::ui::Control& sender);
};

}  // namespace norvanta
