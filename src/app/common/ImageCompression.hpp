#pragma once
// Down-scaling of a picture before it is uploaded: no side above 640 points (a square one
// 480), redrawn at scale 1 and passed once through JPEG at quality 0.3, which strips detail
// before the upload encodes it as PNG. Works on the main queue or any other; keeps no state.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/graphics/Bitmap.hpp"
#include "platform/graphics/ImageCodec.hpp"

namespace norvanta {

// A size in points, with fractions (a 1000 x 333 picture shrinks to 640 x 213.12).
struct ImageSize {
    double width = 0;
    double height = 0;
    bool operator==(const ImageSize&) const = default;
};

class ImageCompression {
public:
    // Long-side and square limits; the tests are strictly greater than.
    static constexpr float kMaxSide = 640.0f;
    static constexpr float kMaxSquare = 480.0f;

    // The target size for a picture of this size in points; writes the diagnostic lines.
    static ImageSize resize(const platform::graphics::Bitmap& image);
    static ImageSize resize(double width, double height);

    // The picture stretched to `size` at scale 1 (pixels = points, rounded to the nearest
    // whole pixel, at least 1), then encoded as JPEG at quality 0.3 and decoded again.
    // Absent for an empty picture or a size without area.
    static std::optional<platform::graphics::Bitmap> imageWithImage(const platform::graphics::Bitmap& image, ImageSize size);

    // imageWithImage of the picture at its resize size. Every picture takes the JPEG step,
    // also one that keeps its size.
    static std::optional<platform::graphics::Bitmap> resizedImage(const platform::graphics::Bitmap& image);
    // The same from an encoded JPEG or PNG file (a camera photo): decodes only as much as
    // the target size needs, which makes large photos several times faster.
    static std::optional<platform::graphics::Bitmap> resizedImage(std::span<const std::uint8_t> file);

    // What the profile uploads send: resizedImage as PNG. Absent when the picture cannot be
    // read, redrawn or encoded.
    static std::optional<platform::graphics::ImageBytes> uploadPNG(const platform::graphics::Bitmap& image);
    static std::optional<platform::graphics::ImageBytes> uploadPNG(std::span<const std::uint8_t> file);
};

}  // namespace norvanta
