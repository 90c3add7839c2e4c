#pragma once
// The signed-in part's container ("TabsController", the initial screen of "TabBar"): its own
// tab bar of six buttons with icons that light up for the selected tab, a content area where
// each selection adds a fresh navigation stack on top of the earlier ones, and the
// share-the-app popup shown when a partner far away was opened ("distanceFire").
#include <memory>
#include <string>
#include <vector>

#include "app/common/NavigationHelper.hpp"
#include "app/common/TabBarControllerDelegate.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/ViewController.hpp"

namespace norvanta {

class TabsController : public platform::ui::ViewController,
                       public TabBarControllerDelegate,
                       public updateUserData,
                       public TabChildHost {
public:
    static constexpr double kTabBarHeight = 56;

    std::string className() const override { return "TabsController"; }
    void loadView() override;
    void viewDidLoad() override;

    // Outlets; the view tree owns them.
    std::shared_ptr<platform::ui::Button> shareApp;
    std::shared_ptr<platform::ui::View> alertView;
    std::shared_ptr<platform::ui::View> shareView;
    std::shared_ptr<platform::ui::View> tabBar;
    std::shared_ptr<platform::ui::View> contentView_;
    std::vector<std::shared_ptr<platform::ui::ImageView>> tabIcons;
    std::shared_ptr<platform::ui::Button> btnSearch;
    std::shared_ptr<platform::ui::LayoutConstraint> containerBottom;

    std::shared_ptr<platform::ui::View> contentView() const override { return contentView_; }

    // Tab actions; the sender's tag is the index of its icon.
    void openSearchVC(platform::ui::Control& sender);
    void openFavouriteVC(platform::ui::Control& sender);
    void openChatVC(platform::ui::Control& sender);
    void openInfo(platform::ui::Control& sender);
    void openProfile(platform::ui::Control& sender);
    void openSettings(platform::ui::Control& sender);

    // TabBarControllerDelegate: true -56, false 1 as the content area's bottom constant.
    void increaseContentSize(bool increase) override;

    // The share popup.
    void distanceNotifyFire(const platform::foundation::Notification& notification);
    void shareAction(platform::ui::Control& sender);
    void shareCancelction(platform::ui::Control& sender);

    // updateUserData: nothing calls these.
    void onlyImage(const std::string& imageUrl) override;
    void updateParam(const nlohmann::json& Dict) override;

private:
    // What a tab selection does besides setting the first screen's delegate.
    enum class TabExtra { none, userDelegate, consumePushRouting };
    void highlightIcon(int tag);
    void showTab(platform::ui::Control& sender, VCIdentifier identifier, TabExtra extra = TabExtra::none);

    platform::foundation::ObserverToken distanceObserver_;
};

}  // namespace norvanta
