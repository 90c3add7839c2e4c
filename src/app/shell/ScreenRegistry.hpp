#pragma once
// The application's storyboards and nibs: every screen's builder registered under its
// storyboard and identifier. Called once at start-up (and by tests) before any screen is made.
// This is the one place that knows every screen; each subsystem registers its own.

namespace norvanta {

void registerScreens();

}  // namespace norvanta
