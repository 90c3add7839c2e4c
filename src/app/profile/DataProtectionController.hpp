#pragma once
// Data protection: the signed-in user chooses who may see the profile picture and who the
// last-seen time ("Anybody", "Nobody", "Only Favourite"), kept in DataProtection/<me>, which
// the partner and chat screens read. Each effective tap writes the record at once; leaving
// writes it again. A missing record or key shows (and writes) "Anybody".
//
// A value is written only once it is known (its read has returned, or the user chose it), so
// a write before the reads return, or after the offline alert, never replaces a stored
// choice with an empty text: with both known the record is written whole, otherwise only the
// known key. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/database/DatabaseReference.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {
class Control;
}

namespace norvanta {

class RadioButton;

class DataProtectionController : public platform::ui::ViewController {
public:
    std::string className() const override { return "DataProtectionController"; }

    // Outlets.
    std::vector<std::shared_ptr<RadioButton>> myImageButtons;
    std::shared_ptr<RadioButton> btnAnybody;
    std::shared_ptr<RadioButton> btnNobody;
    std::shared_ptr<RadioButton> btnFav;
    std::shared_ptr<RadioButton> btnLastAny;
    std::shared_ptr<RadioButton> btnLastNo;
    std::shared_ptr<RadioButton> btnLastFav;
    std::shared_ptr<platform::ui::View> bannerHeader;

    // What is written under "img_status" and "lastseen_status".
    std::string imgeSetting;
    std::string lastseenSetting;
    // DataProtection/<me>; none without a usable signed-in id.
    std::optional<platform::database::DatabaseReference> dataProtectionRef;

    void internetConnection();
    void back(platform::ui::Control& sender);
    void myImageAnybodyAction(platform::ui::Control& sender);
    void myImageNobodyAction(platform::ui::Control& sender);
    void myImageFavouriteAction(platform::ui::Control& sender);
    void lastSeenAnybodyAction(platform::ui::Control& sender);
    void lastseenNobodyAction(platform::ui::Control& sender);
    void lastSeenFavouriteAction(platform::ui::Control& sender);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

private:
    enum class Group { image, lastSeen };
    void fetchSettings();
    void setImageSettings();
    void choose(platform::ui::Control& sender, Group group, const std::string& value);
    void loaded(Group group, const nlohmann::json& value, bool exists);
    std::shared_ptr<DataProtectionController> self();

    bool imageKnown_ = false;
    bool lastSeenKnown_ = false;
};

}  // namespace norvanta
