/*
 * Passes each load to the shared ad client and counts it, so the view's description can report how
 * many requests it made.
 */
#include "platform/services/ads/BannerView.hpp"

#include "platform/ui/MainThread.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::services {

BannerView::BannerView(platform::ui::Size adSize)
    : platform::ui::View(platform::ui::Rect{0, 0, adSize.width, adSize.height}), adSize_(adSize) {}

void BannerView::setRootViewController(const std::shared_ptr<platform::ui::ViewController>& controller) {
    rootViewController_ = controller;
}

void BannerView::load(const AdRequest& request) {
    NV_UI_ASSERT_MAIN();
    // Counts calls rather than units: loading the same adUnitID twice gives 2.
    ++loads_;
    MobileAds::sharedInstance().load(adUnitID, request);
}

void BannerView::describe(platform::ui::ElementInfo& info) const {
    View::describe(info);
    info.kind = "banner";
    info.set("requests", static_cast<std::int64_t>(loads_));
}

}  // namespace platform::services
