#pragma once
// What the two partner grids (nearby partners, favourites) share: the layout (banner header,
// the female and male check buttons, the grid), the grid's data source over the data
// manager's rows, the check buttons' rules, loading a list under the progress overlay, and
// opening a partner's page. Each grid adds when it loads and how it answers a reply.
//
// Main thread only; list replies arrive on the network queue and are handed to main, where
// the overlay goes even when the screen has gone. Opening a partner waits for one favourite
// read; taps on the grid meanwhile are ignored, so a quick second tap never pushes a second page.
#include <functional>
#include <memory>
#include <string>

#include "app/backend/ZoriZodDataManager.hpp"
#include "app/common/TabBarControllerDelegate.hpp"
#include "app/discovery/PartnerCellFill.hpp"
#include "platform/ui/CollectionView.hpp"
#include "platform/ui/Control.hpp"
#include "platform/ui/ViewController.hpp"

namespace norvanta {

class RadioButton;

class PartnerGridViewController : public platform::ui::ViewController,
                                  public platform::ui::CollectionViewDataSource,
                                  public platform::ui::CollectionViewDelegate,
                                  public TabBarDelegateHolder {
public:
    // Outlets; the view tree owns them.
    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<RadioButton> btnFemale;
    std::shared_ptr<RadioButton> btnMale;
    std::shared_ptr<platform::ui::CollectionView> collectionView;

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // The list of everybody, or the offline alert and nothing else.
    void internetConnection();

    // The check buttons' actions.
    virtual void maleSelcted(platform::ui::Control& sender);
    virtual void femaleSelected(platform::ui::Control& sender);

    // The grid.
    int numberOfItemsInSection(platform::ui::CollectionView&, int section) override;
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAt(platform::ui::CollectionView&,
                                                                    platform::ui::IndexPath indexPath) override;
    std::optional<platform::ui::Size> sizeForItemAt(platform::ui::CollectionView&, platform::ui::IndexPath) override;
    void didSelectItemAt(platform::ui::CollectionView&, platform::ui::IndexPath indexPath) override;

    const ZoriZodDataManager& dataManager() const { return *dataManager_; }

protected:
    enum class Filter { everybody, male, female };
    struct GridLook {
        platform::ui::Size itemSize;
        platform::ui::Size smallItemSize;  // on a 568-point phone
        PartnerCellLook cell;
        // Unticking one button ticks the other's image (it always switches to the other gender).
        bool untickShowsOther;
    };

    PartnerGridViewController();
    virtual GridLook look() const = 0;
    // The list request for the filter; the data manager fills its rows before it completes.
    virtual void request(const std::string& filter, ZoriZodDataManager::Completion completion) = 0;
    // On main, after the overlay went: what the reply does to the screen.
    virtual void listAnswered(Filter filter, bool success, const std::string& message) = 0;
    // Whether the partner has marked the signed-in user as a favourite (the page's isFav).
    virtual void readPartnersMark(const std::string& partnerId, std::function<void(bool)> answer) = 0;

    // The connectivity check, the overlay and the request; nothing but the alert when offline.
    void load(Filter filter);
    void showOfflineAlert();
    void reloadGrid();

    std::unique_ptr<ZoriZodDataManager> dataManager_;

private:
    void checkTapped(RadioButton& tapped, RadioButton& other, Filter tappedGender, Filter otherGender);
    bool openingPartner_ = false;
};

}  // namespace norvanta
