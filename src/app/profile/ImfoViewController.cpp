/*
 * Lays out a banner above one full-width picture and picks that picture from the stored language
 * code when the view has loaded.
 */
#include "app/profile/ImfoViewController.hpp"

#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/Constants.hpp"
#include "app/common/ScreenElements.hpp"
#include "platform/foundation/UserDefaults.hpp"

namespace norvanta {

using namespace platform::ui;

void ImfoViewController::loadView() {
    auto root = makeScreenRoot();
    bannerHeader = addBannerHeader(*root);
    const double top = 78;
    // Leaves 78 above for the header and 56 below: a root 667 high gives a picture 533 high.
    infoTips = std::make_shared<ImageView>(Rect{0, top, root->frame().width(), root->frame().height() - top - 56});
    infoTips->accessibilityIdentifier = "infoTips";
    root->addSubview(infoTips);
    setView(root);
}

void ImfoViewController::viewDidLoad() {
    hostBanner(*bannerHeader);
    // Read only here, so a later language change does not alter a screen already loaded. With no
    // code stored, the German picture is used.
    const auto code = platform::foundation::UserDefaults::standard().string(Constants::userDefaults::languagecode);
    infoTips->image = Image::named(code == "en" ? "info and tipps" : "InfoTipsGerman");
}

void ImfoViewController::viewWillAppear(bool) { tellDelegateAboutToAppear(); }

}  // namespace norvanta
