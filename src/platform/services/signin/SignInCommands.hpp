#pragma once
// Text commands that play the user's side of the social sign-in interfaces and the Graph
// service (the executable's command table adds them):
//   facebook-result token [TOKEN] | cancel | error MESSAGE
//   facebook-profile JSON | none | error MESSAGE
//   google-result NAME|EMAIL[|PICTURE_LINK] | cancel | error MESSAGE
// An answer given while no login is shown is kept for the next one.
namespace platform::ui {
class CommandInterpreter;
}

namespace platform::services {

void addSignInCommands(ui::CommandInterpreter& interpreter);

}  // namespace platform::services
