/*
 * Stores titles, colours and images per control state and copies the values for the current state
 * into a label and an image view. The setters and state changes all go through refresh, which also
 * asks for layout, so the two views follow whatever was set last.
 */
#include "platform/ui/Button.hpp"

namespace platform::ui {

Button::Button() : Button(Rect{}) {}

Button::Button(Rect frame, Type type) : Control(frame), type_(type) {
    // Both views must exist before refresh, which writes to them.
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->font = Font::systemFont(15);
    imageView_ = std::make_shared<ImageView>();
    if (type_ == Type::system) titleColors_[ControlStates::normal] = Color::rgba(0, 122 / 255.0, 1);
    else titleColors_[ControlStates::normal] = Color::white();
    refresh();
}

template <typename T>
std::optional<T> Button::lookup(const std::map<ControlState, T>& values, ControlState state) {
    // The exact state is tried first. A state combining selected with another bit, and having no
    // value of its own, then takes the selected value and after that the normal one; without the
    // selected bit it goes straight to normal.
    if (auto it = values.find(state); it != values.end()) return it->second;
    if (state & ControlStates::selected)
        if (auto it = values.find(ControlStates::selected); it != values.end()) return it->second;
    if (auto it = values.find(ControlStates::normal); it != values.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    // No title removes the entry, which brings the fallback back into effect, whereas an empty
    // string is stored and hides it.
    if (title)
        titles_[state] = std::move(*title);
    else
        titles_.erase(state);
    refresh();
}

std::optional<std::string> Button::title(ControlState state) const { return lookup(titles_, state); }

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color)
        titleColors_[state] = *color;
    else
        titleColors_.erase(state);
    refresh();
}

std::optional<Color> Button::titleColor(ControlState state) const { return lookup(titleColors_, state); }

// White is reached when the normal colour has been removed and nothing else matches.
Color Button::currentTitleColor() const { return titleColor(state()).value_or(Color::white()); }

void Button::setImage(std::shared_ptr<Image> image, ControlState state) {
    if (image)
        images_[state] = std::move(image);
    else
        images_.erase(state);
    refresh();
}

// Null here means that neither the state nor its fallbacks have an image.
std::shared_ptr<Image> Button::image(ControlState state) const { return lookup(images_, state).value_or(nullptr); }

void Button::setBackgroundImage(std::shared_ptr<Image> image, ControlState state) {
    if (image)
        backgroundImages_[state] = std::move(image);
    else
        backgroundImages_.erase(state);
    refresh();
}

std::shared_ptr<Image> Button::backgroundImage(ControlState state) const {
    return lookup(backgroundImages_, state).value_or(nullptr);
}

void Button::refresh() {
    titleLabel_->setText(currentTitle().value_or(""));
    titleLabel_->textColor = currentTitleColor();
    imageView_->image = currentImage();
    setNeedsLayout();
}

void Button::layoutSubviews() {
    Control::layoutSubviews();
    Rect inner = bounds();
    inner = {inner.minX() + contentEdgeInsets.left, inner.minY() + contentEdgeInsets.top,
             inner.width() - contentEdgeInsets.left - contentEdgeInsets.right,
             inner.height() - contentEdgeInsets.top - contentEdgeInsets.bottom};
    Size t = titleLabel_->intrinsicContentSize();
    // The title is centred in the inset area at its own size. With a width of 100 and insets of 10
    // left and 20 right, the area runs from 10 to 80, so a title 30 wide starts at 30. The image
    // view fills the whole area.
    titleLabel_->setFrame({inner.midX() - t.width / 2, inner.midY() - t.height / 2, t.width, t.height});
    imageView_->setFrame(inner);
}

Size Button::intrinsicContentSize() const {
    // The size comes from the title and insets alone; an image adds nothing.
    Size t = titleLabel_->intrinsicContentSize();
    return {t.width + contentEdgeInsets.left + contentEdgeInsets.right,
            t.height + contentEdgeInsets.top + contentEdgeInsets.bottom};
}

void Button::describe(ElementInfo& info) const {
    // The base class runs first so that the button's own kind and text replace what it set.
    Control::describe(info);
    info.kind = "button";
    info.text = currentTitle().value_or("");
    if (info.text->empty() && !accessibilityLabel.empty()) info.text = accessibilityLabel;  // an icon button
    if (auto img = currentImage(); img && img->name()) info.set("image", *img->name());
    // The title and image are already reported on the button itself, so its children are not
    // described again.
    info.describeChildren = false;
}

}  // namespace platform::ui
