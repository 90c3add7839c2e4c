#pragma once
// The user-notification centre's local notifications: the pending requests, kept across
// launches in the data folder ("pending-notifications.json"), and the clock that fires them.
// Rules:
// - Every operation runs on the scheduler's own serial queue, in the order called, and
//   answers there (never on the main queue, never inside the call).
// - Requests are kept by identifier: adding one whose identifier is pending replaces it.
// - A request is added only once the pending list holding it is stored: when the file cannot
//   be written (a full disk, a folder made read-only), nothing changes and add's completion
//   carries the error.
// - A request falls due by the main run loop's clock (the manual clock in tests): then it
//   is recorded as delivered and handed to `deliver` on the main queue. One that does not
//   repeat leaves the pending list; a repeating one waits for its next moment.
// - What fell due while the process was not running is recorded as delivered at the next
//   start (the system showed it meanwhile), without reaching the application.
// - The latest 100 notifications shown are kept in the same file, so the list of those
//   already shown outlives a restart too.
// - The pending list is read on first use; resetForTesting() forgets it so the next use reads
//   the current data folder again.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/DispatchQueue.hpp"
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/services/notifications/NotificationRequest.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"

namespace platform::services {

struct DeliveredNotification {
    UserNotification notification;
    foundation::Date date;
};

class LocalNotificationScheduler {
public:
    using Deliver = std::function<void(const UserNotification&)>;
    explicit LocalNotificationScheduler(Deliver deliver);
    ~LocalNotificationScheduler();
    LocalNotificationScheduler(const LocalNotificationScheduler&) = delete;
    LocalNotificationScheduler& operator=(const LocalNotificationScheduler&) = delete;

    // Reads the pending list (once) and starts its clock.
    void start();
    void add(NotificationRequest request, std::function<void(std::optional<NotificationError>)> completion);
    void removePending(std::vector<std::string> identifiers);
    void removeAllPending();
    void getPending(std::function<void(std::vector<NotificationRequest>)> completion);
    void getDelivered(std::function<void(std::vector<DeliveredNotification>)> completion);

    // Test hooks: wait for queued work; forget everything held in memory.
    void waitUntilIdle();
    void resetForTesting();

private:
    struct Pending {
        NotificationRequest request;
        std::optional<foundation::Date> due;
    };
    // On the queue only.
    void load();
    bool save();  // false (and a log line) when the file could not be written
    void reschedule();
    void fireDue();

    Deliver deliver_;
    bool loaded_ = false;
    std::vector<Pending> pending_;
    std::vector<DeliveredNotification> delivered_;
    std::uint64_t wakeUp_ = 0;  // the main run loop's delayed task, 0 when none
    // Declared last, so it goes first: it runs what is queued while the fields still exist.
    runtime::SerialQueue queue_{"user-notifications"};
};

}  // namespace platform::services
