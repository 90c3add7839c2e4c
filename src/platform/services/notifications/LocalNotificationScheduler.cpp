/*
 * Stores notification requests with their due dates and hands those that fall due to the Deliver
 * callback on the main queue. The lists have no lock: they are touched in jobs on queue_, which
 * must run one at a time. Adding, removing and listing call load() first, which reads the file
 * once and settles what fell due meanwhile. Changes go through save(), which writes both lists,
 * and reschedule(), which keeps one run loop timer for the earliest date. That timer queues
 * fireDue(), which moves due entries to the delivered list and sets the next timer.
 */
#include "platform/services/notifications/LocalNotificationScheduler.hpp"

#include <algorithm>

#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"

namespace platform::services {

using foundation::Date;
using nlohmann::json;

namespace {

constexpr const char* kFileName = "pending-notifications.json";
// The notifications already shown that are kept (the latest), so the list stays small
// however long a repeating reminder runs.
constexpr std::size_t kDeliveredKept = 100;

UserNotification notificationOf(const NotificationRequest& request) {
    return {request.identifier, request.content.title, request.content.body, request.content.userInfo};
}

// A request without a trigger falls due at once.
std::optional<Date> dueAfter(const NotificationRequest& request, Date after) {
    if (!request.trigger) return after;
    return request.trigger->nextTriggerDate(after);
}

json deliveredToJSON(const DeliveredNotification& d) {
    return {{"identifier", d.notification.identifier}, {"title", d.notification.title},
            {"body", d.notification.body}, {"userInfo", d.notification.userInfo},
            {"date", d.date.timeIntervalSince1970}};
}

std::optional<DeliveredNotification> deliveredFromJSON(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> const json* {
        auto it = entry.find(key);
        return it != entry.end() && it->is_string() ? &*it : nullptr;
    };
    auto date = entry.find("date");
    auto info = entry.find("userInfo");
    // Every part is checked before it is read, since get() on a wrong type would throw. A bad
    // entry is left out and the rest of the list is still loaded.
    if (!text("identifier") || !text("title") || !text("body") || date == entry.end() || !date->is_number() ||
        info == entry.end() || !info->is_object())
        return std::nullopt;
    return DeliveredNotification{{text("identifier")->get<std::string>(), text("title")->get<std::string>(),
                                  text("body")->get<std::string>(), *info},
                                 Date{date->get<double>()}};
}

}  // namespace

LocalNotificationScheduler::LocalNotificationScheduler(Deliver deliver) : deliver_(std::move(deliver)) {}

LocalNotificationScheduler::~LocalNotificationScheduler() {
    // Queued jobs hold a bare this, so they must finish before the members go. They can also set a
    // new timer, which is why it is cancelled only afterwards.
    queue_.waitUntilIdle();
    if (wakeUp_) runtime::RunLoop::main().cancel(wakeUp_);
}

void LocalNotificationScheduler::start() {
    queue_.async([this] { load(); });
}

void LocalNotificationScheduler::add(NotificationRequest request,
                                     std::function<void(std::optional<NotificationError>)> completion) {
    queue_.async([this, request = std::move(request), completion = std::move(completion)]() mutable {
        // The stored requests must be in memory before save() runs, or the file would be
        // overwritten with the new request alone.
        load();
        std::optional<NotificationError> error;
        auto due = dueAfter(request, Date::now());
        if (request.identifier.empty()) {
            error = NotificationError{"A notification request needs an identifier."};
        } else if (!due) {
            error = NotificationError{"The trigger's date components never match a date."};
        } else {
            // Kept so that a failed save can be undone: the caller gets the error, and an earlier
            // request with the same identifier, removed on the next line, is pending again.
            auto before = pending_;
            std::erase_if(pending_, [&](const Pending& p) { return p.request.identifier == request.identifier; });
            pending_.push_back({std::move(request), due});
            if (save()) {
                reschedule();
            } else {
                pending_ = std::move(before);
                error = NotificationError{"The notification could not be stored: the data folder cannot be written."};
            }
        }
        // Runs on this scheduler's queue, not the main one, so a caller that touches main-thread
        // state must post there itself.
        if (completion) completion(std::move(error));
    });
}

void LocalNotificationScheduler::removePending(std::vector<std::string> identifiers) {
    queue_.async([this, identifiers = std::move(identifiers)] {
        load();
        auto removed = std::erase_if(pending_, [&](const Pending& p) {
            return std::find(identifiers.begin(), identifiers.end(), p.request.identifier) != identifiers.end();
        });
        if (!removed) return;
        save();
        reschedule();
    });
}

void LocalNotificationScheduler::removeAllPending() {
    queue_.async([this] {
        load();
        pending_.clear();
        // Without this write the next process would read the removed requests back from the file.
        save();
        reschedule();
    });
}

void LocalNotificationScheduler::getPending(std::function<void(std::vector<NotificationRequest>)> completion) {
    queue_.async([this, completion = std::move(completion)] {
        load();
        std::vector<NotificationRequest> requests;
        for (const auto& p : pending_) requests.push_back(p.request);
        if (completion) completion(std::move(requests));
    });
}

void LocalNotificationScheduler::getDelivered(std::function<void(std::vector<DeliveredNotification>)> completion) {
    queue_.async([this, completion = std::move(completion)] {
        load();
        if (completion) completion(delivered_);
    });
}

void LocalNotificationScheduler::waitUntilIdle() { queue_.waitUntilIdle(); }

// Forgets what is in memory but leaves the file, so the next operation loads it again as a new
// process would.
void LocalNotificationScheduler::resetForTesting() {
    queue_.async([this] {
        if (wakeUp_) runtime::RunLoop::main().cancel(wakeUp_);
        wakeUp_ = 0;
        pending_.clear();
        delivered_.clear();
        loaded_ = false;
    });
    queue_.waitUntilIdle();
}

void LocalNotificationScheduler::load() {
    if (loaded_) return;
    // Set before reading, so a missing or unreadable file also counts as loaded and is not tried
    // again by every later operation.
    loaded_ = true;
    const auto file = foundation::DataFolder::path() / kFileName;
    if (auto text = foundation::readWholeFile(file)) {
        // The false turns parse exceptions off: malformed text gives a discarded value, which the
        // is_object() check refuses.
        auto stored = json::parse(*text, nullptr, false);
        if (!stored.is_object() || !stored.contains("pending") || !stored["pending"].is_array()) {
            runtime::consoleLog("Pending notifications unreadable, starting empty: ", file.string());
        } else {
            for (const auto& entry : stored["pending"]) {
                auto request = requestFromJSON(entry);
                auto due = entry.find("due");
                if (!request || due == entry.end() || !due->is_number()) continue;
                pending_.push_back({std::move(*request), Date{due->get<double>()}});
            }
            // Written since shown notifications are kept; a file from before has none.
            if (auto shown = stored.find("delivered"); shown != stored.end() && shown->is_array())
                for (const auto& entry : *shown)
                    if (auto d = deliveredFromJSON(entry)) delivered_.push_back(std::move(*d));
        }
    }
    // What fell due while the process was away was shown by the system then.
    const Date now = Date::now();
    bool changed = false;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (!it->due || *it->due > now) {
            ++it;
            continue;
        }
        // Recorded under the date it was due, and deliver_ is not called for it, unlike in
        // fireDue().
        delivered_.push_back({notificationOf(it->request), *it->due});
        changed = true;
        if (it->request.trigger && it->request.trigger->repeats) {
            // Counted from now, not from the missed date: a reminder missed three times is listed
            // once, under the first missed date, and does not catch up on the others.
            it->due = dueAfter(it->request, now);
            ++it;
        } else {
            it = pending_.erase(it);
        }
    }
    if (changed) save();
    reschedule();
}

bool LocalNotificationScheduler::save() {
    json list = json::array();
    for (const auto& p : pending_) {
        // A repeating request whose trigger finds no further date stays in memory without a due
        // date; it is not written, so it ends with the process.
        if (!p.due) continue;
        auto entry = toJSON(p.request);
        entry["due"] = p.due->timeIntervalSince1970;
        list.push_back(std::move(entry));
    }
    // New entries are appended, so the oldest stand at the front: of 103 the first 3 go and 100
    // stay. This shortens the list in memory too, not just in the file.
    if (delivered_.size() > kDeliveredKept)
        delivered_.erase(delivered_.begin(), delivered_.end() - static_cast<std::ptrdiff_t>(kDeliveredKept));
    json shown = json::array();
    for (const auto& d : delivered_) shown.push_back(deliveredToJSON(d));
    const auto file = foundation::DataFolder::path() / kFileName;
    // The replace handler writes invalid UTF-8 in a title or body as a replacement character,
    // where dump() would otherwise throw.
    if (foundation::writeFileAtomically(file, json{{"pending", list}, {"delivered", shown}}.dump(-1, ' ', false, json::error_handler_t::replace)))
        return true;
    runtime::consoleLog("Pending notifications not stored: ", file.string());
    return false;
}

void LocalNotificationScheduler::reschedule() {
    auto& loop = runtime::RunLoop::main();
    if (wakeUp_) loop.cancel(wakeUp_);
    // Zero stands for no timer. It is cleared here because the return below sets none, and the old
    // id must not be cancelled a second time.
    wakeUp_ = 0;
    std::optional<Date> earliest;
    for (const auto& p : pending_)
        if (p.due && (!earliest || *p.due < *earliest)) earliest = p.due;
    if (!earliest) return;
    // A date already past gives no negative delay: due 5 seconds ago becomes max(0, -5) = 0, and
    // the timer is set to fire at once.
    const double delay = std::max(0.0, earliest->timeIntervalSince(Date::now()));
    // The run loop keeps the time; the work itself comes back to this queue.
    wakeUp_ = loop.postAfter(delay, [this] { queue_.async([this] { fireDue(); }); });
}

void LocalNotificationScheduler::fireDue() {
    const Date now = Date::now();
    std::vector<UserNotification> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
        // Dates are compared again because the list may have changed since the timer was set. What
        // is not due yet waits for the timer that reschedule() sets below.
        if (!it->due || *it->due > now) {
            ++it;
            continue;
        }
        due.push_back(notificationOf(it->request));
        delivered_.push_back({due.back(), *it->due});
        if (it->request.trigger && it->request.trigger->repeats) {
            it->due = dueAfter(it->request, now);
            ++it;
        } else {
            it = pending_.erase(it);
        }
    }
    // Written before the callback is posted, so that a process ending in between does not find
    // these requests pending again.
    if (!due.empty()) save();
    reschedule();
    if (due.empty() || !deliver_) return;
    // The job owns a copy of the callback and the list of due notifications, so it does not depend
    // on the scheduler still being there when it runs.
    runtime::RunLoop::main().post([deliver = deliver_, due = std::move(due)] {
        for (const auto& notification : due) deliver(notification);
    });
}

}  // namespace platform::services
