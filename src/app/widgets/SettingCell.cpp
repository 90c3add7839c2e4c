/*
 * Builds the settings row and passes its control events on to a weakly held delegate. An event
 * that arrives after the delegate is gone is dropped.
 */
#include "app/widgets/SettingCell.hpp"

namespace norvanta {

using namespace platform::ui;

SettingCell::SettingCell(std::string reuseIdentifier) : TableViewCell(std::move(reuseIdentifier)) {}

std::shared_ptr<SettingCell> SettingCell::settingsListPrototype(double width) {
    auto cell = std::make_shared<SettingCell>();
    cell->setFrame({0, 0, width, 50});
    // At width 375 the title spans 16 to 291 and the switch 308 to 359, which leaves 17 points
    // between them and 16 at the right edge.
    cell->titleLbl = std::make_shared<Label>(Rect{16, 0, width - 100, 50});
    cell->titleLbl->accessibilityIdentifier = "titleLbl";
    cell->contentView()->addSubview(cell->titleLbl);
    cell->distanceSwitch = std::make_shared<Switch>(Rect{width - 67, 10, 51, 31});
    cell->distanceSwitch->accessibilityIdentifier = "distanceSwitch";
    cell->distanceSwitch->setHidden(true);
    cell->contentView()->addSubview(cell->distanceSwitch);
    return cell;
}

void SettingCell::switchAction(Control& sender) {
    auto* control = dynamic_cast<Switch*>(&sender);
    // A sender that is no Switch has no on/off state to report and is ignored.
    if (auto d = delegate.lock(); d && control) d->switchActionPerformed(control->isOn(), control->tag);
}

void SettingCell::chooseColorAction(Control&) {
    if (auto d = delegate.lock()) d->chooseColorAction();
}

}  // namespace norvanta
