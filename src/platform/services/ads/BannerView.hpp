#pragma once
// A banner advertisement view: given its ad unit and the screen it is shown on, each load()
// sends one ad request through the ad client. The stand-in shows no ad; the view keeps its
// size (the standard banner is 320 × 50 points) and counts its requests. Main thread only.
#include <memory>
#include <string>

#include "platform/services/ads/MobileAds.hpp"
#include "platform/ui/View.hpp"

namespace platform::ui {
class ViewController;
}

namespace platform::services {

inline constexpr platform::ui::Size kAdSizeBanner{320, 50};

class BannerView : public platform::ui::View {
public:
    explicit BannerView(platform::ui::Size adSize = kAdSizeBanner);

    std::string adUnitID;
    // The screen the banner belongs to; held weakly, so it is absent once the screen is gone.
    void setRootViewController(const std::shared_ptr<platform::ui::ViewController>& controller);
    std::shared_ptr<platform::ui::ViewController> rootViewController() const { return rootViewController_.lock(); }

    // Sends one ad request for `adUnitID`.
    void load(const AdRequest& request);
    int loadCount() const { return loads_; }

    platform::ui::Size intrinsicContentSize() const override { return adSize_; }
    void describe(platform::ui::ElementInfo& info) const override;

private:
    platform::ui::Size adSize_;
    std::weak_ptr<platform::ui::ViewController> rootViewController_;
    int loads_ = 0;
};

}  // namespace platform::services
