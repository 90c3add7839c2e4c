#pragma once
// The favourites tab ("navFavVC"): the users the back end's "get_user_favourite" lists for the
// signed-in user, filtered by the check buttons. Every appearance loads the whole list again
// (so returning from a partner's page shows a favourite removed there). Unticking a button
// leaves the other's image alone; the online text is localised.
#include "app/discovery/PartnerGridViewController.hpp"

namespace norvanta {

class FavouriteViewController : public PartnerGridViewController {
public:
    std::string className() const override { return "FavouriteViewController"; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The count of rows, also written to the console.
    int numberOfItemsInSection(platform::ui::CollectionView& view, int section) override;

protected:
    GridLook look() const override;
    void request(const std::string& filter, ZoriZodDataManager::Completion completion) override;
    void listAnswered(Filter filter, bool success, const std::string& message) override;
    void readPartnersMark(const std::string& partnerId, std::function<void(bool)> answer) override;
};

}  // namespace norvanta
