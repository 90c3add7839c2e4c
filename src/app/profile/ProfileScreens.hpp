#pragma once
// Registers this subsystem's screens and nibs with the storyboards (called by the shell's
// registerScreens).

namespace norvanta {

void registerProfileScreens();

}  // namespace norvanta
