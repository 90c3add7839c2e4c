/*
 * Turns notification requests into JSON and back, and computes when a calendar trigger next
 * matches. Writing and reading share one table of date part names, so a part added there is
 * handled in both directions. Reading checks the type of each field it uses before taking its
 * value and gives up on the whole entry when a required one is absent or wrong.
 */
#include "platform/services/notifications/NotificationRequest.hpp"

#include "platform/foundation/Calendar.hpp"

namespace platform::services {

using nlohmann::json;
using foundation::DateComponents;

namespace {

// The parts by their stored names.
constexpr std::pair<const char*, std::optional<int> DateComponents::*> kParts[] = {
    {"year", &DateComponents::year},     {"month", &DateComponents::month},   {"day", &DateComponents::day},
    {"hour", &DateComponents::hour},     {"minute", &DateComponents::minute}, {"second", &DateComponents::second},
    {"weekday", &DateComponents::weekday},
};

std::optional<std::string> text(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::optional<foundation::Date> CalendarNotificationTrigger::nextTriggerDate(foundation::Date after) const {
    return foundation::Calendar::current().nextDate(after, dateComponents);
}

json toJSON(const NotificationRequest& request) {
    // A silent request stores an explicit null for its sound; reading takes null, a missing key or
    // a non-text value alike as no sound.
    json value = {{"identifier", request.identifier},
                  {"title", request.content.title},
                  {"body", request.content.body},
                  {"userInfo", request.content.userInfo},
                  {"sound", request.content.sound ? json(request.content.sound->name) : json(nullptr)}};
    if (request.trigger) {
        json parts = json::object();
        // Unset parts are left out instead of stored as null, which reading would reject as a
        // non-integer. A trigger for 9:30 stores just "hour": 9 and "minute": 30.
        for (const auto& [name, member] : kParts)
            if (const auto& part = request.trigger->dateComponents.*member) parts[name] = *part;
        value["trigger"] = {{"dateComponents", parts}, {"repeats", request.trigger->repeats}};
    }
    return value;
}

std::optional<NotificationRequest> requestFromJSON(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto identifier = text(value, "identifier");
    auto title = text(value, "title");
    auto body = text(value, "body");
    auto userInfo = value.find("userInfo");
    if (!identifier || !title || !body || userInfo == value.end() || !userInfo->is_object()) return std::nullopt;
    NotificationRequest request{*identifier, {*title, *body, *userInfo, std::nullopt}, std::nullopt};
    if (auto sound = text(value, "sound")) request.content.sound = NotificationSound{*sound};
    // A missing trigger is valid and means at once. A malformed one rejects the request, since
    // dropping just the trigger would turn a timed reminder into an immediate one.
    if (auto trigger = value.find("trigger"); trigger != value.end()) {
        if (!trigger->is_object()) return std::nullopt;
        auto parts = trigger->find("dateComponents");
        auto repeats = trigger->find("repeats");
        if (parts == trigger->end() || !parts->is_object() || repeats == trigger->end() || !repeats->is_boolean())
            return std::nullopt;
        CalendarNotificationTrigger t{{}, repeats->get<bool>()};
        for (const auto& [name, member] : kParts) {
            auto it = parts->find(name);
            // An absent part stays unset and so does not constrain the match.
            if (it == parts->end()) continue;
            if (!it->is_number_integer()) return std::nullopt;
            t.dateComponents.*member = it->get<int>();
        }
        request.trigger = t;
    }
    return request;
}

}  // namespace platform::services
