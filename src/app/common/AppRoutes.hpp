#pragma once
// What the rest of the application may reach of the application delegate: its window and
// storyboards, the route to the first screen, and the device position of this launch. The
// delegate implements it and registers itself at start-up (registerAppRoutes), so screens,
// data managers and the navigation functions reach it without knowing the shell above them.
// Main thread only, as the delegate.
#include <functional>
#include <memory>
#include <string>

namespace platform::services {
class LocationManager;
}
namespace platform::ui {
class Storyboard;
class Window;
}  // namespace platform::ui

namespace norvanta {

struct LocationCoordinate {
    double latitude = 0;
    double longitude = 0;
};

class AppRoutes {
public:
    virtual ~AppRoutes();
    AppRoutes(const AppRoutes&) = delete;
    AppRoutes& operator=(const AppRoutes&) = delete;

    // The application's window; none before launch.
    virtual std::shared_ptr<platform::ui::Window> window() const = 0;
    // Installs the first screen chosen by the stored "RegisterStatus".
    virtual void showRootController() = 0;
    // A new storyboard object on every call.
    virtual std::shared_ptr<platform::ui::Storyboard> mainStoryBoard() const = 0;
    virtual std::shared_ptr<platform::ui::Storyboard> tabBarStoryBoard() const = 0;

    // The address of the first location fix of this launch; empty until there is one.
    std::string stringAddress;
    // The device position of the first location fix; (0, 0) until there is one.
    LocationCoordinate locationCoordinates;
    // The application's only location manager.
    const std::shared_ptr<platform::services::LocationManager> locationManager;

protected:
    explicit AppRoutes(std::shared_ptr<platform::services::LocationManager> manager);
};

// Makes `routes` what appRoutes() reaches from now on; it is asked on every call, so it may
// make the delegate on first use or hand out a new one after a test forgot the old.
void registerAppRoutes(std::function<AppRoutes&()> routes);
// The registered delegate. Ends the process when none was registered: a start-up fault.
AppRoutes& appRoutes();

}  // namespace norvanta
