/*
 * Sets a picture view up to ignore touches, and describes its picture by name, or by size when it
 * has no name.
 */
#include "platform/ui/ImageView.hpp"

namespace platform::ui {

ImageView::ImageView() { isUserInteractionEnabled = false; }

ImageView::ImageView(Rect frame) : View(frame) { isUserInteractionEnabled = false; }

ImageView::ImageView(std::shared_ptr<Image> picture) : ImageView() {
    image = std::move(picture);
    // Reads image because picture has been moved from. With no picture the frame is left alone.
    if (image) setFrame({0, 0, image->size().width, image->size().height});
}

Size ImageView::intrinsicContentSize() const { return image ? image->size() : Size{-1, -1}; }

void ImageView::describe(ElementInfo& info) const {
    View::describe(info);
    info.kind = "image";
    if (!image) {
        info.set("image", std::string("none"));
    } else if (image->name()) {
        info.set("image", *image->name());
    } else {
        // The casts drop fractions: 12.7 by 8 points reads as 12x8.
        info.set("image", std::to_string(static_cast<long>(image->size().width)) + "x" +
                              std::to_string(static_cast<long>(image->size().height)));
    }
    if (image && image->renderingMode() == Image::RenderingMode::alwaysTemplate && tintColor)
        info.set("tint", tintColor->hexString());
}

}  // namespace platform::ui
