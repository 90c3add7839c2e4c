#pragma once
// A local notification as the application hands it to the user-notification centre: what it
// shows (title, body, the sender's userInfo, a sound) and when (a calendar trigger on date
// parts, once or repeating). Plain values, copied freely.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/DateComponents.hpp"

namespace platform::services {

struct NotificationSound {
    std::string name;
    // The system's default notification sound.
    static NotificationSound defaultSound() { return {"default"}; }
    bool operator==(const NotificationSound&) const = default;
};

struct NotificationContent {
    std::string title;
    std::string body;
    nlohmann::json userInfo = nlohmann::json::object();
    std::optional<NotificationSound> sound;  // none: silent
    bool operator==(const NotificationContent&) const = default;
};

// Fires at the moments whose wall-clock parts (in the current time zone) equal the given
// parts: once, at the next such moment after it was added, or at every one.
struct CalendarNotificationTrigger {
    foundation::DateComponents dateComponents;
    bool repeats = false;

    static CalendarNotificationTrigger triggerWithDateMatchingComponents(foundation::DateComponents parts,
                                                                         bool repeats) {
        return {std::move(parts), repeats};
    }
    // The next moment strictly after `after`; none when the parts never match.
    std::optional<foundation::Date> nextTriggerDate(foundation::Date after) const;
    bool operator==(const CalendarNotificationTrigger&) const = default;
};

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    std::optional<CalendarNotificationTrigger> trigger;  // none: at once

    static NotificationRequest requestWithIdentifier(std::string identifier, NotificationContent content,
                                                     std::optional<CalendarNotificationTrigger> trigger) {
        return {std::move(identifier), std::move(content), std::move(trigger)};
    }
    bool operator==(const NotificationRequest&) const = default;
};

// What the centre answers when it refuses a request.
struct NotificationError {
    std::string localizedDescription;
};

// Stored form of a request (the centre keeps pending requests across launches). Reading is
// checked: a malformed entry gives none.
nlohmann::json toJSON(const NotificationRequest& request);
std::optional<NotificationRequest> requestFromJSON(const nlohmann::json& value);

}  // namespace platform::services
