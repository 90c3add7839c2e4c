#pragma once
// The text command that plays the user and the service in the places autocomplete screen
// shown highest in the key window (the executable's command table adds it):
//   place NAME|ADDRESS|LAT|LON   (an empty NAME or ADDRESS gives a place without it)
//   place cancel | place error MESSAGE
namespace platform::ui {
class CommandInterpreter;
}

namespace platform::services {

void addPlacesCommands(ui::CommandInterpreter& interpreter);

}  // namespace platform::services
