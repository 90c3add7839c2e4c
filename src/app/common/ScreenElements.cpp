/*
 * Builds the basic views of a screen in code. Each element builder makes the view at the given
 * frame, sets its accessibility identifier and then hands the text key to a localisation helper.
 * Only the banner header is added to a parent here; the caller places the other elements in the
 * view tree.
 */
#include "app/common/ScreenElements.hpp"

#include "app/common/InspectableLocalization.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/TextField.hpp"

namespace norvanta {

using namespace platform::ui;

std::shared_ptr<View> makeScreenRoot() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->backgroundColor = Color::white();
    return root;
}

std::shared_ptr<View> addBannerHeader(View& root) {
    // The strip covers y from 20 to 70. Its width is read from the root once, so the root needs
    // its final frame before this call.
    auto header = std::make_shared<View>(Rect{0, 20, root.frame().width(), 50});
    header->accessibilityIdentifier = "bannerHeader";
    root.addSubview(header);
    return header;
}

std::shared_ptr<Button> makeButton(const std::string& id, const std::optional<std::string>& titleKey, Rect frame) {
    auto button = std::make_shared<Button>(frame);
    button->accessibilityIdentifier = id;
    xibLocKey(*button, titleKey);
    return button;
}

std::shared_ptr<Label> makeLabel(const std::string& id, const std::optional<std::string>& textKey, Rect frame) {
    auto label = std::make_shared<Label>(frame);
    label->accessibilityIdentifier = id;
    xibLocKey(*label, textKey);
    return label;
}

std::shared_ptr<Label> makePlainLabel(const std::string& id, const std::string& text, Rect frame) {
    // No key is passed, and the text is set after makeLabel() returns, so `text` is what the label
    // ends up with.
    auto label = makeLabel(id, std::nullopt, frame);
    label->setText(text);
    return label;
}

std::shared_ptr<TextField> makeTextField(const std::string& id, const std::string& placeholderKey, Rect frame) {
    auto field = std::make_shared<TextField>(frame);
    field->accessibilityIdentifier = id;
    xibPlaceholderLocKey(*field, placeholderKey);
    return field;
}

}  // namespace norvanta
