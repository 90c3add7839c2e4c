// norvanta: the application in the terminal. The process entry hands control to the
// application main loop with the application delegate, as the application's start-up
// describes; the terminal session around it prints the screen and reads the commands.
#include <string>
#include <vector>

#include "app/shell/ScreenRegistry.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/TerminalSession.hpp"
#include "platform/ui/Application.hpp"

int main(int argc, char** argv) {
    norvanta::TerminalSession terminal;
    if (auto status = terminal.setUp(std::vector<std::string>(argv + 1, argv + argc))) return *status;
    // The storyboards and nibs, as the application bundle brings them, and the delegate the
    // screens reach for the application's routes.
    norvanta::registerScreens();
    norvanta::registerAppDelegate();
    terminal.start();
    int status = platform::ui::applicationMain(argc, argv, [] { return norvanta::appDelegatePointer(); });
    return terminal.finish(status);
}
