#pragma once
// A picture: its size in points, its scale (pixels per point) and either its pixels (a picture
// from image data or from a picker) or, for the application's assets, just its name.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.hpp"
#include "platform/ui/Geometry.hpp"

namespace platform::ui {

// A picture is made from decoded pixels.
using graphics::Bitmap;

class Image {
public:
    // How the part inside the cap insets fills a larger size.
    enum class ResizingMode { tile, stretch };
    // Template pictures draw only their shape (alpha), in the tint of the view that shows them.
    enum class RenderingMode { automatic, alwaysOriginal, alwaysTemplate };
    // One of the nine parts of a resizable picture drawn at some size: which points of the
    // picture go where.
    struct Slice {
        Rect source;
        Rect destination;
    };

    explicit Image(Size size, double scale = 1.0) : size_(size), scale_(scale > 0 ? scale : 1.0) {}
    // A picture of the bitmap's pixels; its size in points is the pixel size over the scale.
    explicit Image(Bitmap bitmap);

    // An asset of the application by name. The headless bundle has no artwork, so every asset
    // name gives a 1 × 1-point picture that remembers its name (what screens and tests read).
    static std::shared_ptr<Image> named(const std::string& name);
    // A picture decoded from JPEG or PNG data; none when the data is no picture (corrupt,
    // cut short, another format), never a crash.
    static std::shared_ptr<Image> fromData(std::span<const std::uint8_t> data);
    // The same from a file; none when it cannot be read or decoded.
    static std::shared_ptr<Image> fromFile(const std::string& path);

    Size size() const { return size_; }
    double scale() const { return scale_; }
    Size pixelSize() const { return {size_.width * scale_, size_.height * scale_}; }
    const std::optional<std::string>& name() const { return name_; }
    // The pixels, when the picture has them.
    const std::shared_ptr<const Bitmap>& bitmap() const { return bitmap_; }

    // The same picture, resizable: the cap insets are drawn unscaled at the corners and
    // edges, the rest fills the size (the platform's resizableImage(withCapInsets:)).
    std::shared_ptr<Image> resizableImage(EdgeInsets capInsets, ResizingMode mode = ResizingMode::tile) const;
    std::shared_ptr<Image> withRenderingMode(RenderingMode mode) const;
    const EdgeInsets& capInsets() const { return capInsets_; }
    ResizingMode resizingMode() const { return resizingMode_; }
    RenderingMode renderingMode() const { return renderingMode_; }
    bool isResizable() const { return resizable_; }
    // The nine parts of the picture drawn at `size`: corners unscaled, edges stretched along
    // their length, the centre both ways (caps larger than the size share it). A picture that
    // is not resizable is one part scaled to the size.
    std::vector<Slice> slices(Size size) const;

private:
    Size size_;
    double scale_;
    std::optional<std::string> name_;
    std::shared_ptr<const Bitmap> bitmap_;
    EdgeInsets capInsets_;
    bool resizable_ = false;
    ResizingMode resizingMode_ = ResizingMode::tile;
    RenderingMode renderingMode_ = RenderingMode::automatic;
};

}  // namespace platform::ui
