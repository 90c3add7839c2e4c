#pragma once
// The screen functions every screen calls on itself: the progress overlay and the two
// one-button alerts.
#include <memory>
#include <string>

#include "app/common/YBHud.hpp"
#include "platform/ui/ViewController.hpp"

namespace norvanta {

// Covers the screen's view with a dimmed, touch-blocking overlay (spinner in the highlight
// colour, no label) and returns it; the caller dismisses it when its request ends.
std::shared_ptr<YBHud> showHUD(platform::ui::ViewController& screen);
// An alert with the fixed button "OK", which only closes it.
void showAlert(platform::ui::ViewController& screen, const std::string& title, const std::string& message);
// An alert with the fixed button "Ok", which makes the start screens the window's root and
// then asks vc to dismiss what it presents.
void showAlertView(const std::shared_ptr<platform::ui::ViewController>& vc, const std::string& titleString,
                   const std::string& messageString);
// Presents the controller cross-dissolving over the current context.
void showOptions(platform::ui::ViewController& screen, const std::shared_ptr<platform::ui::ViewController>& from);

class PZAlert {
public:
    void showAlert(const std::string& title, const std::string& message, platform::ui::ViewController& vc) const;
};

}  // namespace norvanta
