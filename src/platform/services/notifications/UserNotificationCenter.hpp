#pragma once
// The user-notification centre: tells its delegate about a notification that arrives while
// the application is in front (the delegate answers how to present it) and about one the user
// opened. Rules:
// - One centre per process (current()); its delegate is held weakly.
// - Every delegate call runs on the main queue, never inside the call that caused it.
// - The delegate must call the completion it is given exactly once; a second call is ignored.
//   The device's side learns the answer through its own callback.
// - Local notifications (add, remove, list pending and delivered ones) answer on the centre's
//   own queue, never on the main queue; see LocalNotificationScheduler for their rules. A due
//   one reaches the delegate as one arriving in front, unless the application is in the
//   background; either way the device shows it when the delegate asks for an alert.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/notifications/NotificationPresentationOption.hpp"

namespace platform::services {

struct UserNotification;      // UserNotification.hpp
struct NotificationResponse;  // UserNotification.hpp
class UserNotificationCenter;
class LocalNotificationScheduler;
struct NotificationRequest;
struct NotificationError;
struct DeliveredNotification;

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // Without an answer of its own a delegate shows nothing.
    virtual void willPresent(UserNotificationCenter& center, const UserNotification& notification,
                             std::function<void(unsigned options)> completionHandler) {
        (void)center;
        (void)notification;
        completionHandler(presentationNone);
    }
    virtual void didReceive(UserNotificationCenter& center, const NotificationResponse& response,
                            std::function<void()> completionHandler) {
        (void)center;
        (void)response;
        completionHandler();
    }
};

class UserNotificationCenter {
public:
    static UserNotificationCenter& current();

    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const;

    // Local notifications. A request with a pending request's identifier replaces it.
    void addNotificationRequest(NotificationRequest request,
                                std::function<void(std::optional<NotificationError>)> completionHandler = {});
    void removePendingNotificationRequestsWithIdentifiers(std::vector<std::string> identifiers);
    void removeAllPendingNotificationRequests();
    void getPendingNotificationRequests(std::function<void(std::vector<NotificationRequest>)> completionHandler);
    void getDeliveredNotifications(std::function<void(std::vector<DeliveredNotification>)> completionHandler);

    // The device's side, for tests and the executable's platform commands.
    // A notification arrives while the application is in front (a push, or a due reminder);
    // the device shows its banner when the delegate asks for an alert, and `presented` receives
    // the delegate's options (presentationNone when there is no delegate).
    void deliverInForeground(UserNotification notification, std::function<void(unsigned options)> presented = {});
    // The user opens a notification; `handled` runs when the delegate has completed (at once
    // when there is no delegate).
    void open(NotificationResponse response, std::function<void()> handled = {});
    // What the device shows of a notification (a banner); called on the main queue.
    void setBannerPresenter(std::function<void(const UserNotification&)> presenter);

private:
    friend class UserNotificationTestHooks;
    UserNotificationCenter();
    ~UserNotificationCenter();
    void localNotificationDue(const UserNotification& notification);
    void showBanner(const UserNotification& notification);

    mutable std::mutex mutex_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::function<void(const UserNotification&)> bannerPresenter_;
    std::unique_ptr<LocalNotificationScheduler> scheduler_;
};

}  // namespace platform::services
