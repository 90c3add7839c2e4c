/*
 * Shrinks pictures to a bounded size and packs them as PNG for upload. Both uploadPNG forms go
 * through resizedImage, which gets the target from resize and leaves the drawing to
 * imageWithImage. That step passes the pixels through a low-quality JPEG and decodes them again,
 * so the PNG holds the JPEG's result. An empty optional from a failing step is passed straight up
 * to the caller.
 */
#include "app/common/ImageCompression.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/runtime/ConsoleLog.hpp"

namespace norvanta {

using platform::graphics::Bitmap;
using platform::graphics::ImageBytes;

namespace {

constexpr double kJpegQuality = 0.3;

void logSize(const char* label, const char* format, double width, double height) {
    char text[128];
    std::snprintf(text, sizeof text, format, width, height);
    platform::runtime::consoleLog(label, text);
}

// A size in points to whole pixels at scale 1, at least one pixel; 0 for no size (also NaN
// and infinities, which a zero-size picture's ratio gives).
int pixels(double points) {
    // Written as a negated test because NaN fails every comparison and so lands here. The upper
    // bound stops infinity and keeps the cast to int in range. A side of 0.4 rounds to 0 and is
    // raised to 1.
    if (!(points > 0.0) || points > 1e6) return 0;
    return std::max(1, static_cast<int>(std::lround(points)));
}

}  // namespace

// The longer side becomes 640 and the other follows the ratio: 1280 x 960, if 1280 is above
// kMaxSide, has r = 1.333 and gives 640 x 480; 900 x 1600 has r = 0.5625 and gives 360 x 640.
ImageSize ImageCompression::resize(double w, double h) {
    const double r = w / h;
    if (w > h && w > kMaxSide) {
        logSize("LanScape : ", "\n\nWidth : %f Height : %f", w, h);
        ImageSize s{640.0, 640.0 / r};
        logSize("Resized LanScape : ", "\n\nWidth : %f Height : %f", s.width, s.height);
        return s;
    }
    if (h > w && h > kMaxSide) {
        logSize("Portrait : ", "\n\nWidth : %f Height : %f", w, h);
        ImageSize s{r * 640.0, 640.0};
        logSize("Resized Portrait : ", "\n\nWidth : %f Height : %f", s.width, s.height);
        return s;
    }
    // Equal sides fail both tests above, so squares have their own limit and target. Whatever is
    // within the limits keeps its size.
    if (w == h && h > kMaxSquare) return {480.0, 480.0};
    return {w, h};
}

ImageSize ImageCompression::resize(const Bitmap& image) { return resize(image.pointWidth(), image.pointHeight()); }

std::optional<Bitmap> ImageCompression::imageWithImage(const Bitmap& image, ImageSize size) {
    const int w = pixels(size.width), h = pixels(size.height);
    if (image.empty() || w == 0 || h == 0) return std::nullopt;
    // JPEG keeps no alpha: flatten first (colours times alpha, as the JPEG step would), so
    // the filter also never bleeds the colour of transparent pixels into the picture.
    const Bitmap flattened = image.hasAlpha() ? platform::graphics::flattenAlpha(image) : Bitmap{};
    auto drawn = platform::graphics::resample(image.hasAlpha() ? flattened : image, w, h);
    if (!drawn) return std::nullopt;
    // At scale 1 a point is a pixel, matching the whole-pixel size just drawn.
    drawn->scale = 1.0;
    auto jpeg = platform::graphics::encodeJPEG(*drawn, kJpegQuality);
    if (!jpeg) return std::nullopt;
    return platform::graphics::decodeImage(*jpeg);
}

std::optional<Bitmap> ImageCompression::resizedImage(const Bitmap& image) {
    if (image.empty()) return std::nullopt;
    const ImageSize size = resize(image);
    logSize("Resized size : ", "width -> %f   height -> %f", size.width, size.height);
    return imageWithImage(image, size);
}

std::optional<Bitmap> ImageCompression::resizedImage(std::span<const std::uint8_t> file) {
    auto info = platform::graphics::readImageInfo(file);
    if (!info) return std::nullopt;
    // The target comes from the size in the file's header, before any pixels are decoded, so the
    // decoder can be told the least it must deliver.
    const ImageSize size = resize(info->width, info->height);
    logSize("Resized size : ", "width -> %f   height -> %f", size.width, size.height);
    platform::graphics::DecodeOptions options;
    options.minWidth = pixels(size.width);
    options.minHeight = pixels(size.height);
    auto image = platform::graphics::decodeImage(file, options);
    if (!image) return std::nullopt;
    // Passes on the size already computed; measuring the decoded picture again could differ, as
    // the decoder may have reduced it. A side that came out as 0 is turned away there.
    return imageWithImage(*image, size);
}

std::optional<ImageBytes> ImageCompression::uploadPNG(const Bitmap& image) {
    auto small = resizedImage(image);
    if (!small) return std::nullopt;
    return platform::graphics::encodePNG(*small);
}

std::optional<ImageBytes> ImageCompression::uploadPNG(std::span<const std::uint8_t> file) {
    auto small = resizedImage(file);
    if (!small) return std::nullopt;
    return platform::graphics::encodePNG(*small);
}

}  // namespace norvanta
