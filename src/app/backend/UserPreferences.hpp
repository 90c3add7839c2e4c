#pragma once
// Small per-device preferences in the user defaults store: a badge count and four tutorial
// flags. Holds nothing in memory; safe from any queue.
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::foundation {
class UserDefaults;
}

namespace norvanta {

// The keys of UserPreferences in the user defaults store.
enum class UDKeys { feedBadgeCount, showTaskTutorial, showEventTutorial, shownEventImageTutorial, showCalenderImage };
std::string_view rawValue(UDKeys key);
std::optional<UDKeys> UDKeysFromRawValue(std::string_view raw);

class UserPreferences {
public:
    static UserPreferences& shared();

    // 0 when nothing (or nothing numeric) is stored.
    std::int64_t feedBadgeCount() const;
    void setFeedBadgeCount(std::int64_t count);
    // False when nothing is stored.
    bool flag(UDKeys key) const;
    void setFlag(UDKeys key, bool on);

private:
    UserPreferences();
    platform::foundation::UserDefaults& defaults_;
};

}  // namespace norvanta
