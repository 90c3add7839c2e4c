#pragma once
// A picture: its size in points, its scale (pixels per point) and, for named assets, the
// asset name. Pictures that came from image data carry their pixels.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Geometry.hpp"

namespace platform::ui {

class Image {
public:
    explicit Image(Size size, double scale = 1.0) : size_(size), scale_(scale > 0 ? scale : 1.0) {}

    // An asset of the application by name. The headless bundle has no artwork, so every asset
    // name gives a 1 × 1-point picture that remembers its name (what screens and tests read).
    static std::shared_ptr<Image> named(const std::string& name);

    Size size() const { return size_; }
    double scale() const { return scale_; }
    Size pixelSize() const { return {size_.width * scale_, size_.height * scale_}; }
    const std::optional<std::string>& name() const { return name_; }

private:
    Size size_;
    double scale_;
    std::optional<std::string> name_;
};

}  // namespace platform::ui
