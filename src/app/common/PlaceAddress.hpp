#pragma once
// The address text the profile forms show for a place chosen in the address search.
#include <string>

namespace platform::services {
struct Place;
}

namespace norvanta {

// The place's name, a blank, then its formatted address with every occurrence of the name
// taken out; the formatted address alone without a name; empty without a formatted address.
std::string placeAddressText(const platform::services::Place& place);

}  // namespace norvanta
