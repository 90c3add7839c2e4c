#pragma once
// Sets up, replaces and clears local reminders in the user-notification centre. Nothing in
// the application calls it yet; it stands ready for a reminder picker (see TimeOptions).
// Keeps no state: the reminders live in the centre, which keeps them across launches.
// Callable from any queue; the centre answers on its own queue.
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/DateComponents.hpp"

namespace norvanta {

class LocalNotificationHandler {
public:
    // A reminder `id` (its part before the first "_" names it in the title: "walk_42" ->
    // "walk reminder") showing `body` at `dateStr` ("yyyy-MM-dd HH:mm:ss", device time zone),
    // carrying `displayDate` ("MMM-dd, yyyy") under "date" in its userInfo. `repeatInterval`
    // "Every day", "Every week", "Every month" or "Every year" repeats it on that time, weekday,
    // day of the month or date; any other text sets it once, for that date and time. A pending
    // reminder with the same id is replaced once the new one is taken; a refused one (an
    // unreadable date, parts that never match a date, a store that cannot be written) leaves
    // it as it was. An unreadable date sets nothing (a log line).
    // `done`, when given, runs once with what kept the reminder from being set (an unreadable
    // date, the centre's error: it could not store it, say), or with nothing once it is set;
    // on the centre's queue, or at once for an unreadable date.
    using Done = std::function<void(std::optional<std::string> failure)>;
    void setNotification(const std::string& body, const std::string& id, const std::string& dateStr,
                         const std::string& displayDate, const std::string& repeatInterval, Done done = {});
    // Removes, in one call, the one-off reminders whose display date began more than a full
    // day ago. Repeating reminders, and those whose display date is missing or unreadable,
    // stay. Works asynchronously; `removed`, when given, runs once on the centre's queue with
    // how many it removed, after their removal was handed to the centre.
    void removePastReminders(std::function<void(std::size_t removed)> removed = {});

private:
    struct ComponentInfo {
        platform::foundation::DateComponents components;
        bool repeats = false;
    };
    ComponentInfo componentInfo(platform::foundation::Date date, const std::string& repeatInterval) const;
    std::string notificationTitle(const std::string& id) const;
};

}  // namespace norvanta
