/*
 * Converts both visibility enums to and from the texts in DataProtectionRecord. One pair of
 * templates serves both enums, and reading back compares with what writing produces, so the two
 * directions cannot drift apart.
 */
#include "app/realtime/SeenSettings.hpp"

#include "app/realtime/DataProtectionRecord.hpp"

namespace norvanta {

namespace {
template <class E>
std::string raw(E setting) {
    switch (setting) {
        case E::nobody: return DataProtectionRecord::nobody;
        case E::anybody: return DataProtectionRecord::anybody;
        case E::favourites: return DataProtectionRecord::onlyFavourite;
    }
    // Reached only by a value outside the three enumerators, such as a cast integer.
    return {};
}

template <class E>
std::optional<E> from(std::string_view text) {
    for (E e : {E::nobody, E::anybody, E::favourites})
        if (raw(e) == text) return e;
    // Differing case or stray spaces also end here.
    return std::nullopt;
}
}  // namespace

std::string rawValue(ImageSeenSettings setting) { return raw(setting); }
std::string rawValue(LastSeenSettings setting) { return raw(setting); }
std::optional<ImageSeenSettings> imageSeenSettingsFrom(std::string_view text) { return from<ImageSeenSettings>(text); }
std::optional<LastSeenSettings> lastSeenSettingsFrom(std::string_view text) { return from<LastSeenSettings>(text); }

}  // namespace norvanta
