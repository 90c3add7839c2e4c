/*
 * Turns a date text and a repeat choice into a calendar reminder, and later sweeps out one-off
 * reminders whose day has passed. setNotification parses the date, lets componentInfo pick the
 * date parts to match and hands the request to the notification centre. removePastReminders works
 * from the pending requests alone, so the two methods are linked by the "date" entry that the
 * first writes into userInfo and the second reads back.
 */
#include "app/notifications/LocalNotificationHandler.hpp"

#include <cmath>
#include <vector>

#include "app/common/DateFormat.hpp"
#include "app/notifications/RepeatInterval.hpp"
#include "platform/foundation/Calendar.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/notifications/NotificationRequest.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"

namespace norvanta {

using platform::foundation::Calendar;
using platform::foundation::Date;
using platform::runtime::consoleLog;
namespace services = platform::services;
namespace foundation = platform::foundation;

namespace {
// In seconds, as the interval it is compared with.
constexpr double kOneDay = 86400;
}

void LocalNotificationHandler::setNotification(const std::string& body, const std::string& id,
                                               const std::string& dateStr, const std::string& displayDate,
                                               const std::string& repeatInterval, Done done) {
    consoleLog("dateStr : ", dateStr);
    // Parsed before anything else, so an unreadable date ends here without touching the centre.
    auto at = date(dateStr, DateFormat::dateTimeForServer);
    if (!at) {
        consoleLog("Reminder not set, unreadable date : ", dateStr);
        if (done) done("unreadable date \"" + dateStr + "\"");
        return;
    }
    const auto info = componentInfo(*at, repeatInterval);
    auto trigger = services::CalendarNotificationTrigger::triggerWithDateMatchingComponents(info.components, info.repeats);
    services::NotificationContent content{notificationTitle(id), body, {{"date", displayDate}},
                                          services::NotificationSound::defaultSound()};
    auto& center = services::UserNotificationCenter::current();
    // One reminder per id: the centre's add replaces what is pending under it, and only once
    // it has taken the new one; a refused reminder leaves the earlier one as it was.
    center.addNotificationRequest(
        services::NotificationRequest::requestWithIdentifier(id, std::move(content), std::move(trigger)),
        [done = std::move(done)](std::optional<services::NotificationError> error) {
            if (error) consoleLog("Uh oh! We had an error: ", error->localizedDescription);
            if (done) done(error ? std::optional<std::string>(error->localizedDescription) : std::nullopt);
        });
}

LocalNotificationHandler::ComponentInfo LocalNotificationHandler::componentInfo(Date date,
                                                                                const std::string& repeatInterval) const {
    using namespace foundation;
    // Parts left out of the components match any value, which is what lets a reminder come back.
    // For a Tuesday the 5th at 08:30:00, every week keeps Tuesday and the time, while every month
    // keeps day 5 and the time.
    const unsigned time = unitHour | unitMinute | unitSecond;
    const auto interval = RepeatIntervalFromRawValue(repeatInterval);
    const auto calendar = Calendar::current();
    // Text that names no interval counts as none and falls to the one-off case after the switch.
    switch (interval.value_or(RepeatInterval::none)) {
    case RepeatInterval::everyDay: return {calendar.components(time, date), true};
    case RepeatInterval::everyWeek: return {calendar.components(unitWeekday | time, date), true};
    case RepeatInterval::everyMonth: return {calendar.components(unitDay | time, date), true};
    case RepeatInterval::everyYear: return {calendar.components(unitMonth | unitDay | time, date), true};
    case RepeatInterval::none: break;
    }
    // Once: on its own date, not at the next moment the clock shows its time.
    return {calendar.components(unitYear | unitMonth | unitDay | time, date), false};
}

std::string LocalNotificationHandler::notificationTitle(const std::string& id) const {
    // An id without "_" is used whole, because find then gives npos and substr runs to the end:
    // "walk" becomes "walk reminder".
    return id.substr(0, id.find('_')) + " reminder";
}

void LocalNotificationHandler::removePastReminders(std::function<void(std::size_t removed)> removed) {
    auto& center = services::UserNotificationCenter::current();
    // The answer may come after this function has returned, so the callback is moved into the
    // lambda; the captured reference names the centre itself, not a local copy.
    center.getPendingNotificationRequests([&center, removed = std::move(removed)](
                                              std::vector<services::NotificationRequest> requests) {
        const Date now = Date::now();
        std::vector<std::string> past;
        for (const auto& request : requests) {
            // A repeating reminder keeps coming back after its first day.
            if (request.trigger && request.trigger->repeats) continue;
            auto entry = request.content.userInfo.find("date");
            if (entry == request.content.userInfo.end() || !entry->is_string()) continue;
            const auto& text = entry->get_ref<const std::string&>();
            if (text.empty()) continue;
            auto dayStart = date(text, DateFormat::dateOnly);
            if (!dayStart) continue;
            // The fraction is cut off before comparing: 86400.9 seconds becomes 86400 and the
            // reminder stays, at 86401 it goes.
            if (std::trunc(now.timeIntervalSince(*dayStart)) > kOneDay) past.push_back(request.identifier);
        }
        // Counted before the list is moved away, since a moved-from vector has no dependable size.
        const std::size_t count = past.size();
        if (!past.empty()) center.removePendingNotificationRequestsWithIdentifiers(std::move(past));
        if (removed) removed(count);
    });
}

}  // namespace norvanta
