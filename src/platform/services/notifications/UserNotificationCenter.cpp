/*
 * Connects the application's delegate, the local notification scheduler and the device's banner.
 * Requests go straight to the scheduler, which calls back into the centre when one falls due; that
 * path and arriving pushes meet in deliverInForeground. Delegate calls are posted to the main run
 * loop with a completion that takes effect once. One mutex guards the delegate and the banner
 * presenter, and it is released before either is called.
 */
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"

#include <atomic>

#include "platform/runtime/CallTrace.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "platform/services/notifications/LocalNotificationScheduler.hpp"
#include "platform/ui/Application.hpp"

namespace platform::services {

namespace {
// Wraps a completion so that only its first call counts.
template <typename... Args>
std::function<void(Args...)> once(std::function<void(Args...)> fn, const char* what) {
    // The flag is shared because std::function copies its target: every copy of the completion
    // must see the same state. The atomic exchange lets one caller through even when two threads
    // answer together.
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [called, fn = std::move(fn), what](Args... args) {
        if (called->exchange(true)) {
            runtime::consoleLog("Notification completion called twice: ", what);
            return;
        }
        // An empty function is accepted, as when open() is called without `handled`.
        if (fn) fn(args...);
    };
}
}  // namespace

UserNotificationCenter& UserNotificationCenter::current() {
    static UserNotificationCenter center;
    return center;
}

UserNotificationCenter::UserNotificationCenter()
    : scheduler_(std::make_unique<LocalNotificationScheduler>(
          [this](const UserNotification& notification) { localNotificationDue(notification); })) {}

// Defined here, where LocalNotificationScheduler is a complete type; the header only declares it,
// and unique_ptr needs the full type to delete it.
UserNotificationCenter::~UserNotificationCenter() = default;

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    runtime::traceCall("notifications.setDelegate");
    {
        // The inner scope ends the lock before the scheduler starts, so the delegate is already in
        // place when a reminder falls due.
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    // The application is there to hear them: pending reminders start keeping time.
    scheduler_->start();
}

void UserNotificationCenter::addNotificationRequest(NotificationRequest request,
                                                    std::function<void(std::optional<NotificationError>)> completionHandler) {
    scheduler_->add(std::move(request), std::move(completionHandler));
}

void UserNotificationCenter::removePendingNotificationRequestsWithIdentifiers(std::vector<std::string> identifiers) {
    scheduler_->removePending(std::move(identifiers));
}

void UserNotificationCenter::removeAllPendingNotificationRequests() { scheduler_->removeAllPending(); }

void UserNotificationCenter::getPendingNotificationRequests(
    std::function<void(std::vector<NotificationRequest>)> completionHandler) {
    scheduler_->getPending(std::move(completionHandler));
}

void UserNotificationCenter::getDeliveredNotifications(
    std::function<void(std::vector<DeliveredNotification>)> completionHandler) {
    scheduler_->getDelivered(std::move(completionHandler));
}

void UserNotificationCenter::setBannerPresenter(std::function<void(const UserNotification&)> presenter) {
    std::lock_guard lock(mutex_);
    bannerPresenter_ = std::move(presenter);
}

void UserNotificationCenter::showBanner(const UserNotification& notification) {
    std::function<void(const UserNotification&)> presenter;
    {
        // Copied under the lock and called outside it: the mutex is not recursive, so a presenter
        // that calls setBannerPresenter would otherwise deadlock.
        std::lock_guard lock(mutex_);
        presenter = bannerPresenter_;
    }
    if (presenter) presenter(notification);
}

// On the main queue.
void UserNotificationCenter::localNotificationDue(const UserNotification& notification) {
    // In the background the delegate is not asked and the banner is shown directly. Any other
    // state takes the delegate's route.
    if (ui::Application::shared().applicationState() == ui::Application::State::background)
        return showBanner(notification);
    deliverInForeground(notification);
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
    std::lock_guard lock(mutex_);
    // The returned shared_ptr keeps the delegate alive for the length of the caller's use.
    return delegate_.lock();
}

void UserNotificationCenter::deliverInForeground(UserNotification notification,
                                                 std::function<void(unsigned options)> presented) {
    // Posted even when already on the main queue, so the delegate never runs inside the caller.
    // The notification is captured by value because the task outlives this call.
    runtime::RunLoop::main().post([this, notification = std::move(notification), presented = std::move(presented)] {
        // The device shows what the delegate asks to be shown as an alert, then tells `presented`.
        auto completion = once<unsigned>(
            std::function<void(unsigned)>([this, notification, presented](unsigned options) {
                // Tests the alert bit alone: sound with alert is 2 | 4 = 6 and shows the banner,
                // badge with sound is 1 | 2 = 3 and does not. The banner comes before `presented`,
                // which gets the options unchanged either way.
                if (options & presentationAlert) showBanner(notification);
                if (presented) presented(options);
            }),
            "willPresent");
        if (auto d = delegate())
            d->willPresent(*this, notification, completion);
        else
            completion(presentationNone);
    });
}

void UserNotificationCenter::open(NotificationResponse response, std::function<void()> handled) {
    runtime::RunLoop::main().post([this, response = std::move(response), handled = std::move(handled)] {
        // Without a delegate the same wrapped completion runs directly, so `handled` is still
        // called, within this posted task.
        auto completion = once<>(handled, "didReceive");
        if (auto d = delegate())
            d->didReceive(*this, response, completion);
        else
            completion();
    });
}

}  // namespace platform::services
