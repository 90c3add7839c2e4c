#pragma once
// Small pieces the sign-in screens share: fetching a link's bytes, underlined link texts,
// and the eye toggle of a password field (the element builders are common ScreenElements).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <cstdint>

#include "platform/ui/AttributedString.hpp"

#include "app/common/ScreenElements.hpp"
#include "platform/ui/Geometry.hpp"

namespace platform::ui {
class Button;
class ImageView;
class Label;
class TextField;
class View;
}  // namespace platform::ui

namespace norvanta {

// Fetches the bytes behind a link, as reading a link's contents does: a reply of any status
// gives its body; a text that is no link, or a transport failure, gives the error's
// description. The completion runs once, later, on the main queue.
using PictureBytes = std::vector<std::uint8_t>;
void fetchLinkContents(const std::string& link,
                       std::function<void(std::optional<PictureBytes> data, std::optional<std::string> error)> completion);

// The text with a single underline over the whole of it.
platform::ui::AttributedString underlinedText(const std::string& text);

// A password field's eye: the button's tag holds whether the text shows in clear (1) or not
// (0); the icon shows "ic_show_password" or "ic_hide_password".
struct PasswordEye {
    std::shared_ptr<platform::ui::TextField> field;
    std::shared_ptr<platform::ui::Button> button;
    std::shared_ptr<platform::ui::ImageView> icon;

    // The eye button was tapped.
    void toggle() const;
    // The field's text changed: an empty field hides the eye and returns to hidden text;
    // otherwise the eye shows and keeps its state.
    void textChanged() const;
    // Hidden, as at load.
    void hide() const;
};

}  // namespace norvanta
