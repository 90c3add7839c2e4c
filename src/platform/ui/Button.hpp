#pragma once
// A button: per-state titles, title colours, images and background images. A value asked
// for a state that has none falls back to the selected state's (when selected) and then to
// the normal state's, as on the platform. The title label and image view show the current
// values.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"

namespace platform::ui {

class Button : public Control {
public:
    enum class Type { custom, system };
    Button();
    explicit Button(Rect frame, Type type = Type::custom);

    Type buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, ControlState state);
    std::optional<std::string> title(ControlState state) const;
    std::optional<std::string> currentTitle() const { return title(state()); }

    void setTitleColor(std::optional<Color> color, ControlState state);
    std::optional<Color> titleColor(ControlState state) const;
    Color currentTitleColor() const;

    void setImage(std::shared_ptr<Image> image, ControlState state);
    std::shared_ptr<Image> image(ControlState state) const;
    std::shared_ptr<Image> currentImage() const { return image(state()); }

    void setBackgroundImage(std::shared_ptr<Image> image, ControlState state);
    std::shared_ptr<Image> backgroundImage(ControlState state) const;

    // Made with the button; shows the current title in the current colour.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets;

    void layoutSubviews() override;
    Size intrinsicContentSize() const override;
    void describe(ElementInfo& info) const override;

protected:
    void stateDidChange() override { refresh(); }
    void refresh();

private:
    template <typename T>
    static std::optional<T> lookup(const std::map<ControlState, T>& values, ControlState state);
    Type type_ = Type::custom;
    std::map<ControlState, std::string> titles_;
    std::map<ControlState, Color> titleColors_;
    std::map<ControlState, std::shared_ptr<Image>> images_;
    std::map<ControlState, std::shared_ptr<Image>> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace platform::ui
