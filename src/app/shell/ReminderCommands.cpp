#include "app/shell/ReminderCommands.hpp"

#include <algorithm>
#include <future>
#include <iterator>
#include <sstream>

#include "app/common/DateFormat.hpp"
#include "app/notifications/LocalNotificationHandler.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/Utf8Text.hpp"
#include "platform/services/notifications/LocalNotificationScheduler.hpp"
#include "platform/services/notifications/NotificationRequest.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"
#include "platform/ui/CommandInterpreter.hpp"

namespace norvanta {

namespace {

using Result = platform::ui::CommandInterpreter::Result;
using Arguments = platform::ui::CommandInterpreter::Arguments;
namespace services = platform::services;
using platform::foundation::Date;

// The centre answers on its own queue, which never waits for the main one; the command
// waits for the answer (bounded) so it can print it.
constexpr auto kAnswerLimit = std::chrono::seconds(10);

std::optional<std::vector<services::NotificationRequest>> pendingRequests() {
    auto answer = std::make_shared<std::promise<std::vector<services::NotificationRequest>>>();
    auto future = answer->get_future();
    services::UserNotificationCenter::current().getPendingNotificationRequests(
        [answer](std::vector<services::NotificationRequest> list) { answer->set_value(std::move(list)); });
    if (future.wait_for(kAnswerLimit) != std::future_status::ready) return std::nullopt;
    return future.get();
}

std::optional<std::vector<services::DeliveredNotification>> deliveredNotifications() {
    auto answer = std::make_shared<std::promise<std::vector<services::DeliveredNotification>>>();
    auto future = answer->get_future();
    services::UserNotificationCenter::current().getDeliveredNotifications(
        [answer](std::vector<services::DeliveredNotification> list) { answer->set_value(std::move(list)); });
    if (future.wait_for(kAnswerLimit) != std::future_status::ready) return std::nullopt;
    return future.get();
}

// What a reminder picker offers: the four repeats, and "None" for once.
constexpr const char* kRepeatWords[] = {"Every day", "Every week", "Every month", "Every year", "None"};

std::string repeatWordList() {
    std::string list;
    for (std::size_t i = 0; i < std::size(kRepeatWords); ++i)
        list += std::string(i == 0 ? "" : i + 1 == std::size(kRepeatWords) ? " or " : ", ") + "\"" + kRepeatWords[i] + "\"";
    return list + " (once)";
}

// The reminder's day is kept as typed and read back with its pattern, in the device's locale,
// when past reminders are cleared: a text that does not read back as a day would never be
// cleared. The reading is strict and takes the whole text; a day is taken only as that
// locale writes it, so that what is kept is what the reminder picker would have written.
bool isReminderDay(const std::string& text) {
    auto day = date(text, DateFormat::dateOnly);
    return day && dateString(*day, DateFormat::dateOnly) == text;
}

std::string reminderDayRefusal(const std::string& text) {
    auto example = date("2031-01-01 12:00:00", DateFormat::dateTimeForServer);
    return "MMM-dd, yyyy takes a day as the device's locale (" + platform::foundation::Locale::current().identifier() +
           ") writes it, for example \"" + (example ? dateString(*example, DateFormat::dateOnly) : std::string()) +
           "\", not \"" + text + "\"";
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

std::string describe(const services::NotificationRequest& r) {
    std::string line = r.identifier + " · " + r.content.title + " · " + r.content.body;
    if (!r.trigger) return line + " · now";
    auto next = r.trigger->nextTriggerDate(Date::now());
    line += " · next " + (next ? dateString(*next, DateFormat::dateTimeForServer) : std::string("never"));
    return line + (r.trigger->repeats ? " · repeats" : " · once");
}

}  // namespace

void addReminderCommands(platform::ui::CommandInterpreter& interpreter) {
    interpreter.addCommand("reminder-set",
                           "reminder-set ID|BODY|yyyy-MM-dd HH:mm:ss|MMM-dd, yyyy|REPEAT  (REPEAT: Every day, Every week, "
                           "Every month, Every year, or None for once)",
                           [](const Arguments& a) {
        auto parts = split(a.rest, '|');
        if (parts.size() != 5 || parts[0].empty())
            return Result{false, "usage: reminder-set ID|BODY|yyyy-MM-dd HH:mm:ss|MMM-dd, yyyy|REPEAT"};
        // The reminder service takes any other text for "once": a typo would set a one-off
        // reminder without a word.
        if (std::find(std::begin(kRepeatWords), std::end(kRepeatWords), parts[4]) == std::end(kRepeatWords))
            return Result{false, "REPEAT takes " + repeatWordList() + ", not \"" + parts[4] + "\""};
        // Typed text, kept in the centre's file: bytes that are no UTF-8 become U+FFFD here.
        for (auto& part : parts) part = platform::foundation::repairedUtf8(part);
        if (!isReminderDay(parts[3])) return Result{false, reminderDayRefusal(parts[3])};
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto failure = answer->get_future();
        LocalNotificationHandler().setNotification(parts[1], parts[0], parts[2], parts[3], parts[4],
                                                   [answer](std::optional<std::string> why) { answer->set_value(why); });
        if (failure.wait_for(kAnswerLimit) != std::future_status::ready)
            return Result{false, "the notification centre did not answer"};
        if (auto why = failure.get()) return Result{false, "the reminder was not set: " + *why};
        auto pending = pendingRequests();
        if (!pending) return Result{false, "the notification centre did not answer"};
        for (const auto& r : *pending)
            if (r.identifier == parts[0]) return Result{true, "reminder set: " + describe(r)};
        return Result{false, "the reminder was not set (date in the past or unreadable)"};
    });
    interpreter.addCommand("reminders", "reminders", [](const Arguments& a) {
        if (!a.words.empty()) return Result{false, "usage: reminders"};
        auto pending = pendingRequests();
        auto delivered = deliveredNotifications();
        if (!pending || !delivered) return Result{false, "the notification centre did not answer"};
        std::string text = pending->empty() ? "no pending reminders" : "pending reminders:";
        for (const auto& r : *pending) text += "\n  " + describe(r);
        for (const auto& d : *delivered)
            text += "\n  shown " + dateString(d.date, DateFormat::dateTimeForServer) + ": " + d.notification.title +
                    ": " + d.notification.body;
        return Result{true, text};
    });
    interpreter.addCommand("reminders-remove-past", "reminders-remove-past", [](const Arguments& a) {
        if (!a.words.empty()) return Result{false, "usage: reminders-remove-past"};
        auto answer = std::make_shared<std::promise<std::size_t>>();
        auto removed = answer->get_future();
        LocalNotificationHandler().removePastReminders([answer](std::size_t count) { answer->set_value(count); });
        if (removed.wait_for(kAnswerLimit) != std::future_status::ready)
            return Result{false, "the notification centre did not answer"};
        auto count = removed.get();
        if (count == 0) return Result{true, "no reminder is more than a day past its date: none removed"};
        return Result{true, "removed " + std::to_string(count) +
                                (count == 1 ? " reminder more than a day past its date" : " reminders more than a day past their date")};
    });
}

}  // namespace norvanta
