#pragma once
// Filling a DogCell from a list row, as both partner grids do: name and age, distance and the
// favourite mark at once; the picture after the partner's picture privacy choice has been
// read ("Nobody": the placeholder; "Only Favourite": the photo only when the partner has
// marked the signed-in user); the online text and mark after the partner's presence has been
// read. The two grids differ in the details kept in PartnerCellLook.
//
// Until its answers arrive the cell shows the placeholder and no presence, never what its
// previous item left; an answer that arrives after the cell was filled again is dropped.
#include <memory>

#include "platform/ui/Color.hpp"

namespace norvanta {

class DogCell;
class User;

struct PartnerCellLook {
    // The favourite mark's background when the row is not a favourite.
    platform::ui::Color unmarkedBackground;
    // The online text through the language tables (else the stored text as it is).
    bool localisedOnlineText = false;
    // Presence is read only once the privacy read has answered, and the online colour is
    // first taken from the row's status.
    bool presenceAfterPicture = false;
};

void fillPartnerCell(const std::shared_ptr<DogCell>& cell, const User& user, const PartnerCellLook& look);

// The name, decoded, followed by ", " and the age when there is one.
std::string nameAndAge(const User& user);
// The distance text, " km " and the localised "away".
std::string distanceAway(const User& user);

}  // namespace norvanta
