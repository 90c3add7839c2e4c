#include "platform/ui/Image.hpp"

#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/graphics/ImageCodec.hpp"

namespace platform::ui {

using graphics::decodeImage;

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

}  // namespace platform::ui
