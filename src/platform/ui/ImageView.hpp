#pragma once
// Shows a picture (or nothing).
#include <memory>

#include "platform/ui/Image.hpp"
#include "platform/ui/View.hpp"

namespace platform::ui {

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(Rect frame);
    // Sized to the picture.
    explicit ImageView(std::shared_ptr<Image> image);

    std::shared_ptr<Image> image;
    std::shared_ptr<Image> highlightedImage;
    bool isHighlighted = false;

    Size intrinsicContentSize() const override;
    void describe(ElementInfo& info) const override;
};

}  // namespace platform::ui
