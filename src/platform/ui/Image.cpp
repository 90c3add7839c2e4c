#include "platform/ui/Image.hpp"

namespace platform::ui {

std::shared_ptr<Image> Image::named(const std::string& name) {
    if (name.empty()) return nullptr;
    auto image = std::make_shared<Image>(Size{1, 1});
    image->name_ = name;
    return image;
}

}  // namespace platform::ui
