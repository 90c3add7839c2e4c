#pragma once
// Shows a picture (or nothing).
#include <memory>

#include "platform/ui/Image.hpp"
#include "platform/ui/View.hpp"

namespace platform::ui {

// What a picture loader keeps about the one view it loads into (its current request, its
// spinner). It lives with the view and goes with it.
class ImageViewLoadState {
public:
    virtual ~ImageViewLoadState() = default;
};

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(Rect frame);
    // Sized to the picture.
    explicit ImageView(std::shared_ptr<Image> image);

    std::shared_ptr<Image> image;
    std::shared_ptr<Image> highlightedImage;
    bool isHighlighted = false;
    // The picture loader's state for this view; none until a loader uses the view.
    std::shared_ptr<ImageViewLoadState> loadState;

    Size intrinsicContentSize() const override;
    void describe(ElementInfo& info) const override;
};

}  // namespace platform::ui
