#pragma once
// Pictures from links into image views, as the platform's image downloader does it. Rules:
// - Main thread only (the calls and every completion). The placeholder shows at once; the
//   picture replaces it once loaded, on a later turn of the main queue, never inside the call
//   (except a picture already in the memory cache, which shows at once).
// - Each view has one current request; a later setImage or cancelCurrentImageLoad for the view
//   replaces it, and the answer of a replaced request never lands in the view (a reused cell
//   never shows its previous item's picture late). Its completion still runs.
// - Identical loads in flight are joined: one read or download per link, every waiter answered.
// - Loaded pictures are kept in memory, least recently used first out past a cost limit (bytes
//   of pixels), and on disk in the data folder's "caches/images". Disk reads, decoding and disk
//   writes run on a queue of their own, never on the main thread.
// - Optionally an activity indicator spins over the view while its picture loads.
#include <cstddef>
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
    static constexpr std::size_t kDefaultMemoryLimit = 48u << 20;

    static void setIndicatorStyle(ui::ImageView& view, IndicatorStyle style);
    static void setShowActivityIndicator(ui::ImageView& view, bool show);

    // The placeholder now, the picture when loaded. A text that is no http(s) link, a failed
    // load or data that is no picture leave the placeholder. The completion (optional) runs
    // once on the main queue with the picture, or null.
    static void setImage(const std::shared_ptr<ui::ImageView>& view, const std::string& link,
                         std::shared_ptr<ui::Image> placeholder, Completion completion = {});
    // The view's pending request will not land (for a view about to show something else).
    static void cancelCurrentImageLoad(ui::ImageView& view);

    static void clearMemory();
    static void clearDisk();

    // The memory cache's cost limit and what it holds now (bytes of pixels).
    static void setMemoryLimit(std::size_t bytes);
    static std::size_t memoryCost();
    static std::size_t memoryCount();
};

}  // namespace platform::services
