#pragma once
// The info tab: the banner and the info-and-tips picture in the stored language ("en" the
// English one, anything else the German one). Made anew for every opening of the tab.
#include <memory>
#include <string>

#include "app/common/TabBarControllerDelegate.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/ViewController.hpp"

namespace norvanta {

class ImfoViewController : public platform::ui::ViewController, public TabBarDelegateHolder {
public:
    std::string className() const override { return "ImfoViewController"; }

    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<platform::ui::ImageView> infoTips;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
};

// A plain screen of the share feature that nothing opens.
class ShareViewController : public platform::ui::ViewController {
public:
    std::string className() const override { return "ShareViewController"; }
};

}  // namespace norvanta
