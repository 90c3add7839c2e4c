/*
 * Shows one banner ad at the top of its own small view and lets other screens borrow that view.
 * hostBanner() asks NavigationHelper for the controller, and taking its view runs loadView() and
 * then viewDidLoad(), which sends the request.
 */
#include "app/widgets/AdmobBannerVC.hpp"

#include "app/common/Constants.hpp"
#include "app/common/NavigationHelper.hpp"
#include "platform/ui/Screen.hpp"

namespace norvanta {

using platform::ui::Rect;

void AdmobBannerVC::loadView() {
    // The root is as wide as the screen and as high as the banner; a banner 70 points narrower
    // than the screen starts at x = 35.
    const double width = platform::ui::Screen::main().bounds().size.width;
    auto root = std::make_shared<platform::ui::View>(Rect{0, 0, width, platform::services::kAdSizeBanner.height});
    bannerView = std::make_shared<platform::services::BannerView>();
    bannerView->accessibilityIdentifier = "bannerView";
    // Centred at the top.
    bannerView->setFrame({(width - platform::services::kAdSizeBanner.width) / 2, 0,
                          platform::services::kAdSizeBanner.width, platform::services::kAdSizeBanner.height});
    root->addSubview(bannerView);
    setView(root);
}

void AdmobBannerVC::viewDidLoad() {
    ViewController::viewDidLoad();
    bannerView->adUnitID = bannerAdUnit();
    // Set before load(); shared_from_this() needs the controller to be owned by a shared_ptr
    // already.
    bannerView->setRootViewController(shared_from_this());
    bannerView->load(platform::services::AdRequest{});
}

void hostBanner(platform::ui::View& bannerHeader) {
    auto banner = NavigationHelper::shared().viewController(VCIdentifier::Bannerview, StoryboardName::main);
    // Without a controller the header simply stays empty.
    if (!banner) return;
    auto size = bannerHeader.frame().size;
    auto view = banner->view();
    view->setFrame({0, 0, size.width, size.height});
    bannerHeader.addSubview(view);
}

}  // namespace norvanta
