#pragma once
// Who may see a user's picture (ImageSeenSettings, "img_status") and last-seen time
// (LastSeenSettings, "lastseen_status") in the DataProtection record: the same three choices,
// compared as whole texts.
#include <optional>
#include <string>
#include <string_view>

namespace norvanta {

enum class ImageSeenSettings { nobody, anybody, favourites };
enum class LastSeenSettings { nobody, anybody, favourites };

// "Nobody", "Anybody", "Only Favourite".
std::string rawValue(ImageSeenSettings setting);
std::string rawValue(LastSeenSettings setting);
// Only an exact raw value gives a case.
std::optional<ImageSeenSettings> imageSeenSettingsFrom(std::string_view raw);
std::optional<LastSeenSettings> lastSeenSettingsFrom(std::string_view raw);

}  // namespace norvanta
