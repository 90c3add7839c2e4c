#pragma once
// Text commands that play the device around the application (the executable's command table
// adds them):
//   background · foreground · inactive · active · terminate
//   location LAT LON · location-error · placemark JSON|none|error
//   push JSON (the user opens a received push) · push-arrive JSON (one arrives in front)
//   open-url URL [SOURCE_APPLICATION] · network on|off
namespace platform::ui {
class CommandInterpreter;
}

namespace norvanta {

void addDeviceCommands(platform::ui::CommandInterpreter& interpreter);

// Every command of the executable beyond the screen's own: the device's, the sign-in
// services', the places screen's, the keyboard toolbar's Done. New command groups are added here, in one place.
void addExecutableCommands(platform::ui::CommandInterpreter& interpreter);

}  // namespace norvanta
