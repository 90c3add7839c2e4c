#pragma once
// The nearby-partners grid, the first tab ("NavZoriZod"): everybody the back end's "all_users"
// lists for the signed-in user, filtered by the check buttons. The list is loaded once, when
// the screen loads (and then only by the check buttons), and each return to it refills the
// visible items from the shared rows; loading the screen also hands the
// push service's player id to the user's record. The online text is the stored status as it is.
#include "app/discovery/PartnerGridViewController.hpp"

namespace norvanta {

class ZoriZodViewController : public PartnerGridViewController {
public:
    std::string className() const override { return "ZoriZodViewController"; }
    void viewDidLoad() override;
    // Coming back (from a partner's page) asks for nothing but fills the shown items again
    // from the rows, so a favourite marked there shows at once.
    void viewWillAppear(bool animated) override;

protected:
    GridLook look() const override;
    void request(const std::string& filter, ZoriZodDataManager::Completion completion) override;
    void listAnswered(Filter filter, bool success, const std::string& message) override;
    void readPartnersMark(const std::string& partnerId, std::function<void(bool)> answer) override;
};

}  // namespace norvanta
