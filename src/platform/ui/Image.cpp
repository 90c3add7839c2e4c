/*
 * Builds pictures from names, encoded data and files, and cuts a resizable one into parts for
 * drawing. fromFile() reads the bytes and passes them to fromData(), which decodes them; a failure
 * in either is logged and gives null. The resizable and rendering-mode variants are new objects
 * that share the same pixels, so the picture they came from does not change.
 */
#include "platform/ui/Image.hpp"

#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/graphics/ImageCodec.hpp"

namespace platform::ui {

using graphics::decodeImage;

// The size and scale are read before the bitmap is moved from, which holds only while bitmap_ is
// declared after size_ and scale_ in the class.
Image::Image(Bitmap bitmap)
    : size_{bitmap.pointWidth(), bitmap.pointHeight()},
      scale_(bitmap.scale > 0 ? bitmap.scale : 1.0),
      bitmap_(std::make_shared<const Bitmap>(std::move(bitmap))) {}

std::shared_ptr<Image> Image::named(const std::string& name) {
    if (name.empty()) return nullptr;
    auto image = std::make_shared<Image>(Size{1, 1});
    image->name_ = name;
    return image;
}

std::shared_ptr<Image> Image::fromData(std::span<const std::uint8_t> data) {
    std::string error;
    auto bitmap = decodeImage(data, {}, &error);
    if (!bitmap || bitmap->empty()) {
        runtime::consoleLog("Image data could not be decoded: ", error.empty() ? "not a picture" : error);
        return nullptr;
    }
    return std::make_shared<Image>(std::move(*bitmap));
}

std::shared_ptr<Image> Image::fromFile(const std::string& path) {
    auto bytes = foundation::readWholeFile(path);
    if (!bytes) {
        runtime::consoleLog("Image file could not be read: ", path);
        return nullptr;
    }
    return fromData(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

std::shared_ptr<Image> Image::resizableImage(EdgeInsets capInsets, ResizingMode mode) const {
    auto copy = std::make_shared<Image>(*this);
    copy->capInsets_ = capInsets;
    copy->resizingMode_ = mode;
    copy->resizable_ = true;
    return copy;
}

std::shared_ptr<Image> Image::withRenderingMode(RenderingMode mode) const {
    auto copy = std::make_shared<Image>(*this);
    copy->renderingMode_ = mode;
    return copy;
}

// Take caps of 4 and 4 on a picture 10 wide, drawn 6 wide. The source caps fit and stay 4 and 4;
// the drawn caps add up to 8 > 6, so each becomes 4 * 6 / 8 = 3. dx is then 0, 3, 3, 6, and the
// middle column has no width and is dropped.
std::vector<Image::Slice> Image::slices(Size size) const {
    if (!resizable_) return {{Rect{0, 0, size_.width, size_.height}, Rect{0, 0, size.width, size.height}}};
    // Caps that do not fit the picture or the target shrink in proportion.
    auto fit = [](double a, double b, double room) {
        double sum = a + b;
        // The second test avoids dividing by a zero sum when the room is negative.
        if (sum <= room || sum <= 0) return std::pair{a, b};
        return std::pair{a * room / sum, b * room / sum};
    };
    auto [srcL, srcR] = fit(capInsets_.left, capInsets_.right, size_.width);
    auto [srcT, srcB] = fit(capInsets_.top, capInsets_.bottom, size_.height);
    // Starts from the source caps as already reduced, so a cap that fits the target is drawn at
    // the size it was cut.
    auto [dstL, dstR] = fit(srcL, srcR, size.width);
    auto [dstT, dstB] = fit(srcT, srcB, size.height);
    const double sx[4] = {0, srcL, size_.width - srcR, size_.width};
    const double sy[4] = {0, srcT, size_.height - srcB, size_.height};
    const double dx[4] = {0, dstL, size.width - dstR, size.width};
    const double dy[4] = {0, dstT, size.height - dstB, size.height};
    std::vector<Slice> out;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            Rect src{sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]};
            Rect dst{dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]};
            if (dst.width() > 0 && dst.height() > 0) out.push_back({src, dst});
        }
    return out;
}

}  // namespace platform::ui
