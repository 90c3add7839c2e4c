#pragma once
// Pictures from links into image views, as the platform's image downloader does it: the
// placeholder shows at once, the picture replaces it once loaded; loaded pictures are kept in
// memory and on disk (the data folder's "caches/images"), so a link loads once. A later
// request for the same view replaces an earlier one whose picture has not come yet. Optionally
// an activity indicator spins over the view while it loads. Main thread only.
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class Image;
class ImageView;
}  // namespace platform::ui

namespace platform::services {

class WebImage {
public:
    enum class IndicatorStyle { white, whiteLarge, gray };
    using Completion = std::function<void(const std::shared_ptr<ui::Image>& image)>;

    static void setIndicatorStyle(ui::ImageView& view, IndicatorStyle style);
    static void setShowActivityIndicator(ui::ImageView& view, bool show);

    // The placeholder now, the picture when loaded. A text that is no http(s) link, a failed
    // load or data that is no picture leave the placeholder. The completion (optional) runs
    // on the main queue with the picture, or null.
    static void setImage(const std::shared_ptr<ui::ImageView>& view, const std::string& link,
                         std::shared_ptr<ui::Image> placeholder, Completion completion = {});

    static void clearMemory();
    static void clearDisk();
};

}  // namespace platform::services
