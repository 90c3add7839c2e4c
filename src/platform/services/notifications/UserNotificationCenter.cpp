#include "platform/services/notifications/UserNotification.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"

#include <atomic>

#include "platform/runtime/CallTrace.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"

namespace platform::services {

namespace {
// Wraps a completion so that only its first call counts.
template <typename... Args>
std::function<void(Args...)> once(std::function<void(Args...)> fn, const char* what) {
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [called, fn = std::move(fn), what](Args... args) {
        if (called->exchange(true)) {
            runtime::consoleLog("Notification completion called twice: ", what);
            return;
        }
        if (fn) fn(args...);
    };
}
}  // namespace

UserNotificationCenter& UserNotificationCenter::current() {
    static UserNotificationCenter center;
    return center;
}

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    runtime::traceCall("notifications.setDelegate");
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void UserNotificationCenter::deliverInForeground(UserNotification notification,
                                                 std::function<void(unsigned options)> presented) {
    runtime::RunLoop::main().post([this, notification = std::move(notification), presented = std::move(presented)] {
        auto completion = once<unsigned>(presented, "willPresent");
        if (auto d = delegate())
            d->willPresent(*this, notification, completion);
        else
            completion(presentationNone);
    });
}

void UserNotificationCenter::open(NotificationResponse response, std::function<void()> handled) {
    runtime::RunLoop::main().post([this, response = std::move(response), handled = std::move(handled)] {
        auto completion = once<>(handled, "didReceive");
        if (auto d = delegate())
            d->didReceive(*this, response, completion);
        else
            completion();
    });
}

}  // namespace platform::services
