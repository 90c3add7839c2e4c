#pragma once
// The user-notification centre: tells its delegate about a notification that arrives while
// the application is in front (the delegate answers how to present it) and about one the user
// opened. Rules:
// - One centre per process (current()); its delegate is held weakly.
// - Every delegate call runs on the main queue, never inside the call that caused it.
// - The delegate must call the completion it is given exactly once; a second call is ignored.
//   The device's side learns the answer through its own callback.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/services/notifications/NotificationPresentationOption.hpp"

namespace platform::services {

struct UserNotification;      // UserNotification.hpp
struct NotificationResponse;  // UserNotification.hpp
class UserNotificationCenter;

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

    // The device's side, for tests and the executable's platform commands.
    // A notification arrives while the application is in front; `presented` receives the
    // delegate's options (presentationNone when there is no delegate).
    void deliverInForeground(UserNotification notification, std::function<void(unsigned options)> presented = {});
    // The user opens a notification; `handled` runs when the delegate has completed (at once
    // when there is no delegate).
    void open(NotificationResponse response, std::function<void()> handled = {});

private:
    UserNotificationCenter() = default;
    mutable std::mutex mutex_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
};

}  // namespace platform::services
