/*
 * Fills a grid cell in two stages: what the row already holds is shown at once, and the picture
 * and presence follow from asynchronous reads. Each fill takes a number from the cell, and every
 * answer carries that number back. An answer is applied only while the cell still exists and still
 * shows the same fill, which keeps a reused cell from getting another partner's data.
 */
#include "app/discovery/PartnerCellFill.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/User.hpp"
#include "app/backend/ZoriZodDataManager.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/TextFunctions.hpp"
#include "app/common/Theme.hpp"
#include "app/discovery/DogCell.hpp"
#include "app/discovery/PartnerPicture.hpp"
#include "app/realtime/StatusHandler.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"

namespace norvanta {

using platform::ui::Color;
using platform::ui::Image;

// A name "Sam" with age "30" gives "Sam, 30"; with an empty age it gives just "Sam".
std::string nameAndAge(const User& user) {
    auto name = decodeEmoji(user.Name);
    return user.age.empty() ? name : name + ", " + user.age;
}

std::string distanceAway(const User& user) { return user.distance + " km " + languageSelectedStringForKey("away"); }

namespace {

// Any status other than "Online" counts as offline for the mark. The localised form reduces the
// text to those two words too, while the other form shows the stored status unchanged.
void showPresence(DogCell& cell, const std::string& status, bool localised) {
    const bool online = status == "Online";
    cell.lblOInline->setText(localised ? languageSelectedStringForKey(online ? "Online" : "Offline") : status);
    cell.imgGreen->image = online ? nullptr : Image::named("offlineGreen");
    cell.imgGreen->backgroundColor = online ? AppTheme::appOnlineColor() : Color::clear();
}

void readPresence(const std::weak_ptr<DogCell>& weak, std::uint64_t fill, const std::string& userId, bool localised) {
    StatusHandler().isOnline(userId, [weak, fill, localised](const std::string& status) {
        auto cell = weak.lock();
        if (cell && cell->isShowingFill(fill)) showPresence(*cell, status, localised);
    });
}

}  // namespace

void fillPartnerCell(const std::shared_ptr<DogCell>& cell, const User& user, const PartnerCellLook& look) {
    // Taken before anything is reset, so answers still on their way for the previous row no longer
    // match this cell.
    const std::uint64_t fill = cell->beginFill();
    std::weak_ptr<DogCell> weak = cell;
    const auto placeholder = Image::named(AppImages().userPlaceholder);
    cell->imgTop->image = placeholder;
    cell->imgBottom->image = placeholder;
    cell->lblOInline->setText("");
    cell->imgGreen->image = nullptr;
    cell->imgGreen->backgroundColor =
        look.presenceAfterPicture && user.status == "Online" ? AppTheme::appOnlineColor() : Color::clear();

    cell->lblUsername->setText(nameAndAge(user));
    cell->lblDistance->setText(distanceAway(user));
    // Only "0" means unmarked; any other value, an empty one included, shows the tick.
    const bool unmarked = user.favourite == "0";
    cell->imgCheck->image = unmarked ? nullptr : Image::named("icon_check_invers");
    cell->imgCheck->backgroundColor = unmarked ? look.unmarkedBackground : Color::clear();

    const bool localised = look.localisedOnlineText;
    const bool presenceLater = look.presenceAfterPicture;
    // The link and id are copied into the callback because the row reference need not last until
    // the answer comes.
    decidePartnerPicture(user.userId, [weak, fill, link = user.Image, userId = user.userId, localised,
                                       presenceLater](bool showPhoto) {
        auto cell = weak.lock();
        if (!cell || !cell->isShowingFill(fill)) return;
        showPartnerPicture(cell->imgTop, link, showPhoto);
        showPartnerPicture(cell->imgBottom, link, showPhoto);
        if (presenceLater) readPresence(weak, fill, userId, localised);
    });
    // Without the wait, presence and picture are read side by side and may arrive in either order.
    if (!presenceLater) readPresence(weak, fill, user.userId, localised);
}

}  // namespace norvanta
