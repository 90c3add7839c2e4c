/*
 * Holds one process-wide function that yields the delegate, set by registerAppRoutes and called on
 * each appRoutes(). The mutex guards that function, not the delegate it returns. Registration has
 * to come first, or appRoutes() aborts.
 */
#include "app/common/AppRoutes.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/services/location/LocationManager.hpp"

namespace norvanta {

AppRoutes::AppRoutes(std::shared_ptr<platform::services::LocationManager> manager)
    : locationManager(std::move(manager)) {}

AppRoutes::~AppRoutes() = default;

namespace {
struct AppRoutesSlot {
    std::mutex mutex;
    std::function<AppRoutes&()> routes;
};

AppRoutesSlot& appRoutesSlot() {
    static AppRoutesSlot slot;
    return slot;
}
}  // namespace

void registerAppRoutes(std::function<AppRoutes&()> routes) {
    auto& slot = appRoutesSlot();
    std::lock_guard lock(slot.mutex);
    slot.routes = std::move(routes);
}

AppRoutes& appRoutes() {
    std::function<AppRoutes&()> routes;
    {
        // Copied under the lock but called after it, so the function may itself register or call
        // appRoutes() without deadlock.
        auto& slot = appRoutesSlot();
        std::lock_guard lock(slot.mutex);
        routes = slot.routes;
    }
    if (!routes) {
        std::fputs("norvanta: no application delegate registered (registerAppRoutes)\n", stderr);
        std::abort();
    }
    return routes();
}

}  // namespace norvanta
