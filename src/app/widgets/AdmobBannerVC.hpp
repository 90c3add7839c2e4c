#pragma once
// The banner screen ("AdmobBannerVC" in "Main"): one standard banner that requests one ad
// when the screen loads. A hosting screen takes only its view, into its header; see
// hostBanner().
#include <memory>

#include "platform/services/ads/BannerView.hpp"
#include "platform/ui/ViewController.hpp"

namespace norvanta {

class AdmobBannerVC : public platform::ui::ViewController {
public:
    std::string className() const override { return "AdmobBannerVC"; }
    void loadView() override;
    void viewDidLoad() override;

    std::shared_ptr<platform::services::BannerView> bannerView;
};

// What a hosting screen does while it loads: makes a fresh banner screen, sizes its view to
// the header (which loads it and so sends the ad request) and adds that view to the header.
// The banner screen itself is not kept.
void hostBanner(platform::ui::View& bannerHeader);

}  // namespace norvanta
