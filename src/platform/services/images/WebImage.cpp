#include "platform/services/images/WebImage.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/ActivityIndicatorView.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/ImageView.hpp"

namespace platform::services {

namespace {

struct ViewState {
    std::weak_ptr<ui::ImageView> view;
    WebImage::IndicatorStyle style = WebImage::IndicatorStyle::white;
    bool showIndicator = false;
    std::uint64_t request = 0;  // the latest request for the view
    std::shared_ptr<ui::ActivityIndicatorView> indicator;
};

// Main thread only, like the views they belong to.
std::map<const ui::ImageView*, ViewState>& states() {
    static std::map<const ui::ImageView*, ViewState> table;
    return table;
}

std::map<std::string, std::shared_ptr<ui::Image>>& memoryCache() {
    static std::map<std::string, std::shared_ptr<ui::Image>> cache;
    return cache;
}

std::uint64_t nextRequest = 1;

ViewState& stateOf(ui::ImageView& view) {
    auto& table = states();
    // Forget views that have gone (their address may come back for a new one).
    for (auto it = table.begin(); it != table.end();)
        it = it->second.view.expired() ? table.erase(it) : std::next(it);
    auto& state = table[&view];
    if (state.view.expired()) {
        state = ViewState{};
        state.view = std::static_pointer_cast<ui::ImageView>(view.shared_from_this());
    }
    return state;
}

std::filesystem::path diskFolder() { return foundation::DataFolder::path() / "caches" / "images"; }

std::filesystem::path diskFile(const std::string& link) {
    std::ostringstream name;
    name << std::hex << std::hash<std::string>{}(link);
    return diskFolder() / name.str();
}

std::shared_ptr<ui::Image> fromDisk(const std::string& link) {
    auto bytes = foundation::readWholeFile(diskFile(link));
    if (!bytes) return nullptr;
    return ui::Image::fromData(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

void toDisk(const std::string& link, const foundation::Bytes& data) {
    std::error_code ec;
    std::filesystem::create_directories(diskFolder(), ec);
    if (ec) return;
    (void)foundation::writeFileAtomically(diskFile(link), std::string(data.begin(), data.end()));
}

void showIndicator(ViewState& state, ui::ImageView& view, bool on) {
    if (!on) {
        if (state.indicator) state.indicator->removeFromSuperview();
        state.indicator.reset();
        return;
    }
    if (!state.showIndicator || state.indicator) return;
    const bool large = state.style == WebImage::IndicatorStyle::whiteLarge;
    const double side = large ? 37 : 20;
    const auto color = state.style == WebImage::IndicatorStyle::gray ? ui::Color::gray() : ui::Color::white();
    auto bounds = view.bounds();
    state.indicator = std::make_shared<ui::ActivityIndicatorView>(
        ui::Rect{bounds.midX() - side / 2, bounds.midY() - side / 2, side, side}, 0, color);
    view.addSubview(state.indicator);
    state.indicator->startAnimating();
}

// Puts the loaded picture into the view unless a later request took it over.
void finish(const std::weak_ptr<ui::ImageView>& weak, std::uint64_t request, std::shared_ptr<ui::Image> image,
            const WebImage::Completion& completion) {
    if (auto view = weak.lock()) {
        auto& state = stateOf(*view);
        if (state.request == request) {
            showIndicator(state, *view, false);
            if (image) view->image = image;
        }
    }
    if (completion) completion(image);
}

}  // namespace

void WebImage::setIndicatorStyle(ui::ImageView& view, IndicatorStyle style) { stateOf(view).style = style; }

void WebImage::setShowActivityIndicator(ui::ImageView& view, bool show) { stateOf(view).showIndicator = show; }

void WebImage::setImage(const std::shared_ptr<ui::ImageView>& view, const std::string& link,
                        std::shared_ptr<ui::Image> placeholder, Completion completion) {
    if (!view) return;
    auto& state = stateOf(*view);
    const std::uint64_t request = nextRequest++;
    state.request = request;
    view->image = std::move(placeholder);
    std::weak_ptr<ui::ImageView> weak = view;
    auto later = [weak, request, completion](std::shared_ptr<ui::Image> image) {
        runtime::DispatchQueue::main().async(
            [weak, request, completion, image] { finish(weak, request, image, completion); });
    };

    const bool isLink = link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0;
    if (!isLink) {
        later(nullptr);
        return;
    }
    if (auto it = memoryCache().find(link); it != memoryCache().end()) {
        view->image = it->second;
        later(it->second);
        return;
    }
    if (auto cached = fromDisk(link)) {
        memoryCache()[link] = cached;
        view->image = cached;
        later(cached);
        return;
    }
    showIndicator(state, *view, true);
    auto task = foundation::URLSession::shared().dataTask(
        foundation::URLRequest(link),
        [link, weak, request, completion](std::optional<foundation::Bytes> data,
                                          std::optional<foundation::HTTPURLResponse> response,
                                          std::optional<foundation::URLError>) {
            std::shared_ptr<ui::Image> image;
            const bool ok = data && response && response->statusCode >= 200 && response->statusCode < 300;
            if (ok) image = ui::Image::fromData(*data);
            runtime::DispatchQueue::main().async([link, weak, request, completion, image, data, ok] {
                if (image) {
                    memoryCache()[link] = image;
                    if (ok && data) toDisk(link, *data);
                }
                finish(weak, request, image, completion);
            });
        });
    task->resume();
}

void WebImage::clearMemory() { memoryCache().clear(); }

void WebImage::clearDisk() {
    std::error_code ec;
    std::filesystem::remove_all(diskFolder(), ec);
}

}  // namespace platform::services
