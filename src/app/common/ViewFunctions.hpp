#pragma once
// Functions the screens call on their views and buttons: rounded corners, following the
// on-screen keyboard with a bottom constraint, pinning a popup to the view it covers, border,
// shadow and the button states.
#include <memory>
#include <string>

#include "platform/ui/Button.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/View.hpp"

namespace platform::foundation {
struct Notification;
}

namespace norvanta {

void roundCorner(platform::ui::View& view, double radius);
// Sets the constraint's constant from the keyboard's end frame less 75 points (0 while the
// keyboard is hidden) and lays the view out along with the keyboard.
void keyboard(platform::ui::View& view, const platform::foundation::Notification& notification,
              platform::ui::LayoutConstraint& constraint);
// The same with 65 points taken off (the chat's input bar).
void keyboardForChat(platform::ui::View& view, const platform::foundation::Notification& notification,
                     platform::ui::LayoutConstraint& constraint);
void addSubviewWitParentSize(platform::ui::View& parent, const std::shared_ptr<platform::ui::View>& view);
void border(platform::ui::View& view, double width, const platform::ui::Color& color);
void dropShadow(platform::ui::View& view, bool scale = true);

void deselected(platform::ui::Button& button);
void selected(platform::ui::Button& button);
void inFocus(platform::ui::Button& button, bool flag);
void enable(platform::ui::Button& button, bool flag);
std::string buttonTitle(const platform::ui::Button& button);

}  // namespace norvanta
