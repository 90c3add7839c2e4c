/*
 * Passes each preference straight to the standard user defaults store, under a key text looked up
 * from its UDKeys case. One table serves both directions of that lookup.
 */
#include "app/backend/UserPreferences.hpp"

#include <array>
#include <string>

#include "platform/foundation/UserDefaults.hpp"

namespace norvanta {

namespace {
// A new UDKeys case needs a row here and a larger array size; without a row, rawValue returns an
// empty text and the preference has no key of its own.
constexpr std::array<std::pair<UDKeys, std::string_view>, 5> kKeys{{
    {UDKeys::feedBadgeCount, "feedBadgeCount"},
    {UDKeys::showTaskTutorial, "showTaskTutorial"},
    {UDKeys::showEventTutorial, "showEventTutorial"},
    {UDKeys::shownEventImageTutorial, "shownEventImageTutorial"},
    {UDKeys::showCalenderImage, "showCalenderImage"},
}};
}  // namespace

std::string_view rawValue(UDKeys key) {
    for (const auto& [k, raw] : kKeys)
        if (k == key) return raw;
    return {};
}

std::optional<UDKeys> UDKeysFromRawValue(std::string_view raw) {
    for (const auto& [k, text] : kKeys)
        if (text == raw) return k;
    return std::nullopt;
}

UserPreferences& UserPreferences::shared() {
    // Built on the first call and only once, even when several threads arrive together.
    static UserPreferences instance;
    return instance;
}

UserPreferences::UserPreferences() : defaults_(platform::foundation::UserDefaults::standard()) {}

std::int64_t UserPreferences::feedBadgeCount() const {
    return defaults_.integer(std::string(rawValue(UDKeys::feedBadgeCount)));
}

void UserPreferences::setFeedBadgeCount(std::int64_t count) {
    defaults_.set(std::string(rawValue(UDKeys::feedBadgeCount)), platform::foundation::DefaultsValue(count));
}

bool UserPreferences::flag(UDKeys key) const { return defaults_.boolean(std::string(rawValue(key))); }

void UserPreferences::setFlag(UDKeys key, bool on) { defaults_.set(std::string(rawValue(key)), on); }

}  // namespace norvanta
