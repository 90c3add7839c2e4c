#pragma once
// A partner's page ("DogDetail" in "TabBar"), pushed by the grids (and the chat screen) with
// the row they show: name and age, distance, gender, dog's name and number of dogs, about
// text from the row; presence, last-seen time and picture from the realtime database, the last
// two as the partner's privacy choices allow. It toggles the signed-in user's favourite mark
// on the partner, opens the chat, and for a partner more than 20 km away posts "distanceFire"
// (the tab container's share popup) while the user's far-partner warning is on.
//
// Rules:
// - Main thread only; the favourite request completes on the network queue and is handed to
//   main before anything is touched.
// - A favourite toggle is kept only once the back end has confirmed it: then the realtime mark
//   Favourite/<partner>/<me> is written, then the shared row's `favourite`, then the partner's
//   recent-chat entry for the signed-in user, when there is one. Those writes happen even when
//   the page has gone meanwhile. A refused toggle shows the mark as it was and tells the user.
// - The last-seen line follows presence: a last-seen answer that arrives before the presence
//   answer waits for it, so an online partner never gets a last-seen line.
// - The overlay of the "Only Favourite" picture check never outlives kMarkReadBound seconds
//   (on the run loop's clock): the picture is cosmetic, the page stays usable.
// - A chat being opened ignores further taps on the chat button until it is pushed.
#include <memory>
#include <optional>
#include <string>

#include "app/common/PartnerPageInputs.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {
class Button;
class Control;
class ImageView;
class Label;
}  // namespace platform::ui

namespace norvanta {

class YBHud;
class ZoriZodDataManager;

class DogPartnerDetailViewController : public platform::ui::ViewController, public PartnerPageInputs {
public:
    static constexpr double kMarkReadBound = 10.0;
    static constexpr long kFarPartnerKilometres = 20;

    DogPartnerDetailViewController();
    ~DogPartnerDetailViewController() override;
    std::string className() const override { return "DogPartnerDetailViewController"; }

    // Inputs: PartnerPageInputs, set by the opener before the push.

    // Outlets; the view tree owns them.
    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<platform::ui::ImageView> imgFav;
    std::shared_ptr<platform::ui::ImageView> imgOnlinew;
    std::shared_ptr<platform::ui::ImageView> imgUser;
    std::shared_ptr<platform::ui::Label> lblOnline;
    std::shared_ptr<platform::ui::Label> lblDistance;
    std::shared_ptr<platform::ui::Label> lastSeen;
    std::shared_ptr<platform::ui::Label> lblDogsName;
    std::shared_ptr<platform::ui::Label> lblNumofDogs;
    std::shared_ptr<platform::ui::Label> lblGender;
    std::shared_ptr<platform::ui::Label> lblName;
    std::shared_ptr<platform::ui::Label> lblAbout;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // Actions.
    void gotoChatScreen(platform::ui::Control& sender);
    void backAction(platform::ui::Control& sender);
    void favouriteAction(platform::ui::Control& sender);

    // Whether the signed-in user has marked the partner: Favourite/<partnerId>/<me>/Favourite
    // is "1". Answers once, on the main queue.
    void fetchData(const std::string& partnerId, std::function<void(bool)> success) const;
    // Favourite/<partner>/<me> = {"Favourite": status}.
    void favouriteUserSetOnFirebase(const std::string& status) const;

private:
    void sharePopUp();
    void prepareItemsForPresentation();
    void createFavUser(const std::string& status);
    void showPresence(const std::string& status);
    void showLastSeen(const std::string& timeText);
    void showPicture();
    std::shared_ptr<DogPartnerDetailViewController> self();

    std::unique_ptr<ZoriZodDataManager> dataManager;
    std::optional<std::string> presence_;        // the answered status
    std::optional<std::string> pendingLastSeen_;  // a time text that came before the status
    bool chatOpening_ = false;
};

}  // namespace norvanta
