/*
 * Loads pictures into image views through a memory cache, then a disk copy, then the network.
 * setImage numbers each request and queues a waiter under its link; the first waiter starts the
 * load on the work queue, and deliver() brings the result back to the main thread, fills the cache
 * and answers the waiters. The cache, the waiters and the per-view state have no lock, so they
 * must be touched on the main thread only.
 */
#include "platform/services/images/WebImage.hpp"

#include <filesystem>
#include <list>
#include <map>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/ActivityIndicatorView.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/MainThread.hpp"

namespace platform::services {

namespace {

using ImagePtr = std::shared_ptr<ui::Image>;

// What the loader keeps with each view it loads into.
struct ViewLoad final : ui::ImageViewLoadState {
    WebImage::IndicatorStyle style = WebImage::IndicatorStyle::white;
    bool showIndicator = false;
    // Stays 0 until the first request; waiters are numbered from 1, so 0 matches none of them.
    std::uint64_t request = 0;  // the view's current request
    std::shared_ptr<ui::ActivityIndicatorView> indicator;
};

// Makes the state on first use and hangs it on the view, so it lives as long as the view keeps it.
// A load state of another type is replaced.
ViewLoad& stateOf(ui::ImageView& view) {
    auto* state = dynamic_cast<ViewLoad*>(view.loadState.get());
    if (!state) {
        auto made = std::make_shared<ViewLoad>();
        state = made.get();
        view.loadState = std::move(made);
    }
    return *state;
}

std::size_t costOf(const ui::Image& image) {
    if (const auto& bitmap = image.bitmap()) return bitmap->pixels.size();
    return 64;  // a named asset: no pixels of its own
}

// Pictures by link, least recently used at the back; evicts past its cost limit. Main thread.
class MemoryCache {
public:
    ImagePtr find(const std::string& link) {
        auto it = index_.find(link);
        if (it == index_.end()) return nullptr;
        // Splicing moves the node without invalidating its iterator, so index_ needs no update.
        entries_.splice(entries_.begin(), entries_, it->second);
        return it->second->image;
    }
    void put(const std::string& link, ImagePtr image) {
        // The old entry goes first so that its cost is not counted twice. It is gone even if the
        // new picture turns out too big to keep.
        if (auto it = index_.find(link); it != index_.end()) remove(it->second);
        const std::size_t cost = costOf(*image);
        if (cost > limit_) return;  // would push out everything and still not fit
        entries_.push_front({link, std::move(image), cost});
        index_[link] = entries_.begin();
        cost_ += cost;
        trim();
    }
    void clear() {
        entries_.clear();
        index_.clear();
        cost_ = 0;
    }
    void setLimit(std::size_t bytes) {
        limit_ = bytes;
        trim();
    }
    std::size_t cost() const { return cost_; }
    std::size_t count() const { return entries_.size(); }

private:
    struct Entry {
        std::string link;
        ImagePtr image;
        std::size_t cost;
    };
    // The entry is erased last because the cost and the link are read from it.
    void remove(std::list<Entry>::iterator it) {
        cost_ -= it->cost;
        index_.erase(it->link);
        entries_.erase(it);
    }
    // With a limit of 100, an entry of cost 60 followed by one of 50 makes 110: the older is
    // evicted and 50 remains.
    void trim() {
        while (cost_ > limit_ && !entries_.empty()) remove(std::prev(entries_.end()));
    }
    std::list<Entry> entries_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t cost_ = 0;
    std::size_t limit_ = WebImage::kDefaultMemoryLimit;
};

struct Waiter {
    std::weak_ptr<ui::ImageView> view;
    std::uint64_t request;
    WebImage::Completion completion;
};

// The process's loader: the memory cache and the loads in flight (main thread), and the
// queue that reads, decodes and writes the disk copies. Made on first use and never destroyed,
// so work still queued at exit finds it.
struct Loader {
    MemoryCache cache;
    // Waiters by link. A link is present exactly while its load runs, which is how setImage knows
    // whether to start one.
    std::map<std::string, std::vector<Waiter>> inFlight;
    std::uint64_t nextRequest = 1;
    runtime::SerialQueue work{"web-image"};

    static Loader& shared() {
        static Loader* loader = new Loader;
        return *loader;
    }
};

std::filesystem::path diskFolder() { return foundation::DataFolder::path() / "caches" / "images"; }

// The file name is the link's hash in hex, so slashes in the link never reach the path.
std::filesystem::path diskFile(const std::filesystem::path& folder, const std::string& link) {
    std::ostringstream name;
    name << std::hex << std::hash<std::string>{}(link);
    return folder / name.str();
}

void showIndicator(ViewLoad& state, ui::ImageView& view, bool on) {
    if (!on) {
        if (state.indicator) state.indicator->removeFromSuperview();
        state.indicator.reset();
        return;
    }
    // Does nothing if the view did not ask for an indicator or already has one, so there is at
    // most one per view.
    if (!state.showIndicator || state.indicator) return;
    const bool large = state.style == WebImage::IndicatorStyle::whiteLarge;
    const double side = large ? 37 : 20;
    const auto color = state.style == WebImage::IndicatorStyle::gray ? ui::Color::gray() : ui::Color::white();
    auto bounds = view.bounds();
    // Centred on the bounds at this moment: in a view 100 wide, a side of 20 puts the left edge at
    // 50 - 10 = 40.
    state.indicator = std::make_shared<ui::ActivityIndicatorView>(
        ui::Rect{bounds.midX() - side / 2, bounds.midY() - side / 2, side, side}, 0, color);
    view.addSubview(state.indicator);
    state.indicator->startAnimating();
}

// Puts the picture into the waiter's view unless a later request took the view over.
void answer(const Waiter& waiter, const ImagePtr& image) {
    if (auto view = waiter.view.lock()) {
        auto& state = stateOf(*view);
        // If the view asked for A as request 1 and then B as request 2, A's answer finds 2 here
        // and leaves both picture and indicator alone.
        if (state.request == waiter.request) {
            showIndicator(state, *view, false);
            if (image) view->image = image;
        }
    }
    // Runs even when the view is gone or has moved on to another request.
    if (waiter.completion) waiter.completion(image);
}

// Main thread: the load of `link` ended; every waiter hears of it.
void deliver(const std::string& link, ImagePtr image) {
    auto& loader = Loader::shared();
    // Cached before anyone is answered, so a completion that asks for the same link again can find
    // it in memory.
    if (image) loader.cache.put(link, image);
    // Taken out of the map before the answers run: a completion may call setImage for this link,
    // which then starts a fresh load instead of growing the list being walked.
    auto node = loader.inFlight.extract(link);
    if (node.empty()) return;
    for (const auto& waiter : node.mapped()) answer(waiter, image);
}

void deliverOnMain(std::string link, ImagePtr image) {
    runtime::DispatchQueue::main().async([link = std::move(link), image = std::move(image)] { deliver(link, image); });
}

ImagePtr decode(const foundation::Bytes& data) { return ui::Image::fromData(data); }

// On the session's queue: decode there, keep a disk copy (on the loader's queue), answer on main.
void download(const std::string& link, const std::filesystem::path& file) {
    auto task = foundation::URLSession::shared().dataTask(
        foundation::URLRequest(link),
        [link, file](std::optional<foundation::Bytes> data, std::optional<foundation::HTTPURLResponse> response,
                     std::optional<foundation::URLError>) {
            ImagePtr image;
            if (data && response && response->statusCode >= 200 && response->statusCode < 300) image = decode(*data);
            // Only bytes that decoded are written, so an error page or broken data never becomes a
            // disk copy. The image is already made, so the bytes can be moved away.
            if (image) {
                Loader::shared().work.async([file, bytes = std::move(*data)] {
                    (void)foundation::writeFileAtomically(file, std::string(bytes.begin(), bytes.end()));
                });
            }
            deliverOnMain(link, std::move(image));
        });
    task->resume();
}

// Main thread: the first waiter for a link starts its one load, from disk or the network.
void startLoad(const std::string& link) {
    const auto file = diskFile(diskFolder(), link);
    Loader::shared().work.async([link, file] {
        // A missing file, or one that does not decode, falls through to the download, whose good
        // result overwrites it.
        if (auto bytes = foundation::readWholeFile(file)) {
            if (auto image = ui::Image::fromData(std::span<const std::uint8_t>(
                    reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()))) {
                deliverOnMain(link, std::move(image));
                return;
            }
        }
        download(link, file);
    });
}

}  // namespace

void WebImage::setIndicatorStyle(ui::ImageView& view, IndicatorStyle style) {
    NV_UI_ASSERT_MAIN();
    stateOf(view).style = style;
}

void WebImage::setShowActivityIndicator(ui::ImageView& view, bool show) {
    NV_UI_ASSERT_MAIN();
    stateOf(view).showIndicator = show;
}

void WebImage::setImage(const std::shared_ptr<ui::ImageView>& view, const std::string& link,
                        std::shared_ptr<ui::Image> placeholder, Completion completion) {
    NV_UI_ASSERT_MAIN();
    if (!view) return;
    auto& loader = Loader::shared();
    auto& state = stateOf(*view);
    Waiter waiter{view, loader.nextRequest++, std::move(completion)};
    // From here on, the waiters of earlier requests for this view no longer match.
    state.request = waiter.request;
    // The replaced request will not take its indicator down, so it is removed here.
    showIndicator(state, *view, false);
    view->image = std::move(placeholder);

    const bool isLink = link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0;
    if (!isLink) {
        runtime::DispatchQueue::main().async([waiter] { answer(waiter, nullptr); });
        return;
    }
    if (auto cached = loader.cache.find(link)) {
        // Shown at once; the queued answer then sets it again only if the request is still
        // current, and runs the completion.
        view->image = cached;
        runtime::DispatchQueue::main().async([waiter, cached] { answer(waiter, cached); });
        return;
    }
    showIndicator(state, *view, true);
    auto& waiters = loader.inFlight[link];
    waiters.push_back(std::move(waiter));
    // The new waiter is already in the list, so a size of 1 means no load was running. Three views
    // asking for one link start one load, and deliver() answers all three.
    if (waiters.size() == 1) startLoad(link);
}

void WebImage::cancelCurrentImageLoad(ui::ImageView& view) {
    NV_UI_ASSERT_MAIN();
    auto& state = stateOf(view);
    // A number given to no waiter, so no pending answer matches. The load itself goes on, fills
    // the cache and runs its completion.
    state.request = Loader::shared().nextRequest++;
    showIndicator(state, view, false);
}

// Loads in flight are not stopped and will put their pictures into the emptied cache.
void WebImage::clearMemory() { Loader::shared().cache.clear(); }

void WebImage::clearDisk() {
    auto& work = Loader::shared().work;
    work.waitUntilIdle();  // a copy still being written goes too
    // With an error code, a failed removal is ignored instead of thrown.
    std::error_code ec;
    std::filesystem::remove_all(diskFolder(), ec);
}

// Lowering the limit evicts at once, not at the next put.
void WebImage::setMemoryLimit(std::size_t bytes) { Loader::shared().cache.setLimit(bytes); }
std::size_t WebImage::memoryCost() { return Loader::shared().cache.cost(); }
std::size_t WebImage::memoryCount() { return Loader::shared().cache.count(); }

}  // namespace platform::services
