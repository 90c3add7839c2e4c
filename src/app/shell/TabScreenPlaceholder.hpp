#pragma once
// Stands for a tab screen whose own builder is not registered yet: it shows its class name,
// holds the tab container as its delegate and tells it, as every tab screen does, each time
// it is about to appear.
#include "app/common/TabBarControllerDelegate.hpp"
#include "app/shell/PlaceholderViewController.hpp"

namespace norvanta {

class TabScreenPlaceholder : public PlaceholderViewController,
                             public TabBarDelegateHolder,
                             public UpdateUserDataHolder {
public:
    using PlaceholderViewController::PlaceholderViewController;
    void viewWillAppear(bool animated) override {
        PlaceholderViewController::viewWillAppear(animated);
        tellDelegateAboutToAppear();
    }
};

}  // namespace norvanta
