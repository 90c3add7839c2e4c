#pragma once
// The application delegate: its window, the two storyboards, and the device's last location
// and address. Start-up, presence, pushes and sign-in callbacks extend this class (later
// members); the one instance is reached everywhere through appDelegate().
#include <memory>
#include <string>

namespace platform::ui {
class Storyboard;
class Window;
}  // namespace platform::ui

namespace norvanta {

struct LocationCoordinate {
    double latitude = 0;
    double longitude = 0;
};

class AppDelegate {
public:
    virtual ~AppDelegate() = default;

    // The application's window; absent until start-up gives it one.
    std::shared_ptr<platform::ui::Window> window() const { return window_; }
    void setWindow(std::shared_ptr<platform::ui::Window> window) { window_ = std::move(window); }

    // A new storyboard object on every call.
    std::shared_ptr<platform::ui::Storyboard> mainStoryBoard() const;
    std::shared_ptr<platform::ui::Storyboard> tabBarStoryBoard() const;

    // The address of the last reverse-geocoded location; empty until there is one.
    std::string stringAddress;
    // The last location; (0, 0) until the first update.
    LocationCoordinate locationCoordinates;

private:
    std::shared_ptr<platform::ui::Window> window_;
};

// The application delegate, made once on first use and kept for the life of the process.
AppDelegate& appDelegate();
// The same object as a shared pointer (what the application object holds as its delegate).
std::shared_ptr<AppDelegate> appDelegatePointer();

}  // namespace norvanta
