#pragma once
// Test hooks of the user-notification centre, apart from its API.
#include "platform/services/notifications/LocalNotificationScheduler.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"

namespace platform::services {

class UserNotificationTestHooks {
public:
    // Waits until the centre's queue has run what was queued so far.
    static void waitUntilIdle() { UserNotificationCenter::current().scheduler_->waitUntilIdle(); }
    // Forgets the pending and delivered notifications held in memory (not the file), the
    // delegate and the banner presenter: the next use reads the current data folder.
    static void reset() {
        auto& center = UserNotificationCenter::current();
        center.scheduler_->resetForTesting();
        std::lock_guard lock(center.mutex_);
        center.delegate_.reset();
        center.bannerPresenter_ = nullptr;
    }
};

}  // namespace platform::services
