#pragma once
// Builders of the screens' elements, as a storyboard makes them: the identifier is the outlet
// name, and a text key is localised as the element is built.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Geometry.hpp"

namespace platform::ui {
class Button;
class Label;
class TextField;
class View;
}  // namespace platform::ui

namespace norvanta {

// A white view the size of the main screen.
std::shared_ptr<platform::ui::View> makeScreenRoot();
// The header strip at the top of the root that hosts the banner, added to the root.
std::shared_ptr<platform::ui::View> addBannerHeader(platform::ui::View& root);
std::shared_ptr<platform::ui::Button> makeButton(const std::string& id, const std::optional<std::string>& titleKey,
                                                 platform::ui::Rect frame);
std::shared_ptr<platform::ui::Label> makeLabel(const std::string& id, const std::optional<std::string>& textKey,
                                               platform::ui::Rect frame);
// A label showing `text` as it stands, in every language (a digit, for example).
std::shared_ptr<platform::ui::Label> makePlainLabel(const std::string& id, const std::string& text,
                                                    platform::ui::Rect frame);
std::shared_ptr<platform::ui::TextField> makeTextField(const std::string& id, const std::string& placeholderKey,
                                                       platform::ui::Rect frame);

}  // namespace norvanta
