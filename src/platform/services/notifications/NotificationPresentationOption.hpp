#pragma once

namespace platform::services {

// How a notification arriving in the foreground is shown; a bit set.
enum NotificationPresentationOption : unsigned {
    presentationNone = 0,
    presentationBadge = 1u << 0,
    presentationSound = 1u << 1,
    presentationAlert = 1u << 2,
};

}  // namespace platform::services
