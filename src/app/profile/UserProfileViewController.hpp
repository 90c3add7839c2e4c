#pragma once
// The profile tab: the signed-in user's own profile in an editable form that saves on every
// edit (a radio, the keyboard's Done, a picked photo, a chosen place, the location button, the
// about text's Done) and on the Save button after its check. Made anew for each opening of
// the tab; the profile is loaded once per screen; the picture comes from the picture cache
// or, failing that, the network, and is cached after its download.
//
// Saves go out one at a time: an edit while a save is on its way waits for it, and only the
// latest form waits, so the back end never gets an older form after a newer one. A save
// confirmed by the back end mirrors the values into the user's realtime record. A save that
// carried a new photo first loads the profile again to learn the photo's new link and caches
// the photo under it, so it shows at the next start without a download; that load rewrites
// the whole record, so the mirror (and the next save) wait for it, and the record always ends
// with the mirror's values. A placeholder shown in the address or about text is never sent as
// the user's text. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>  // the save keeps its parameters by value

#include "app/backend/ProfilleDataManager.hpp"
#include "app/backend/RegisterProfileDataManager.hpp"
#include "app/common/TabBarControllerDelegate.hpp"
#include "app/widgets/YourStoryView.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/services/places/AutocompleteViewController.hpp"
#include "platform/ui/ImagePickerController.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/TextView.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {
class Button;
class ImageView;
class Label;
}  // namespace platform::ui

namespace norvanta {

class RadioButton;
class YBHud;

class UserProfileViewController : public platform::ui::ViewController,
                                  public TabBarDelegateHolder,
                                  public UpdateUserDataHolder,
                                  public StoryDelegate,
                                  public platform::ui::TextViewDelegate,
                                  public platform::ui::TextFieldDelegate,
                                  public platform::ui::ImagePickerControllerDelegate,
                                  public platform::services::AutocompleteViewControllerDelegate {
public:
    UserProfileViewController();
    ~UserProfileViewController() override;
    std::string className() const override { return "UserProfileViewController"; }

    // True once a photo was picked: every later save uploads the photo shown.
    bool IsImageUpdate = false;
    // True after the location button or a chosen place: saves add the coordinates.
    bool iSlocationUpdate = false;
    double lat = 0;
    double long_ = 0;
    std::string latStr;
    std::string longStr;
    std::string dogAddress;
    // True after the location button: later saves show no overlay of their own.
    bool loadDissmiss = false;
    // "0", "1", "2", "pack", or what the back end sent.
    std::string strNumofDogs;
    std::string gender;
    // The about text, decoded; empty while the label shows its placeholder.
    std::string strAbout;
    std::shared_ptr<YourStoryView> popup;

    // Outlets.
    std::shared_ptr<platform::ui::ImageView> userImgview;
    std::shared_ptr<platform::ui::TextField> tfName;
    std::shared_ptr<platform::ui::TextField> tfEmail;
    std::shared_ptr<platform::ui::TextField> tfAge;
    std::shared_ptr<platform::ui::ImageView> shareImg;
    std::shared_ptr<platform::ui::TextField> tfDogsName;
    std::shared_ptr<platform::ui::Button> btnSave;
    std::shared_ptr<platform::ui::TextView> txtViewAddress;
    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<RadioButton> btnMale;
    std::shared_ptr<RadioButton> btnFemale;
    std::shared_ptr<RadioButton> btnOne;
    std::shared_ptr<RadioButton> btnTwo;
    std::shared_ptr<RadioButton> btnThree;
    std::shared_ptr<RadioButton> btnPack;
    std::shared_ptr<platform::ui::Label> lblAbout;
    std::shared_ptr<platform::ui::Button> btnLocation;

    ProfilleDataManager& dataManager() { return dataManager_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    void internetConnection();
    void keyboardNotification(const platform::foundation::Notification& notification);

    // Saving.
    void saveAction(platform::ui::Control& sender);
    void maleAction(platform::ui::Control& sender);
    void femaleAction(platform::ui::Control& sender);
    void maleOtherAction(platform::ui::Control& sender);
    void femaleOtherAction(platform::ui::Control& sender);
    void oneTapped(platform::ui::Control& sender);
    void twoTapped(platform::ui::Control& sender);
    void threeTapped(platform::ui::Control& sender);
    void packTapped(platform::ui::Control& sender);
    void didPressOnDoneButton();
    void saveUserData();
    // The "update" parameters of the form as it is now.
    nlohmann::json updateParameters() const;

    // Inputs.
    void locationButtonTapped(platform::ui::Control& sender);
    void appRate(platform::ui::Control& sender);
    void tapOnImage();
    void tapOnLabelAbout();
    void getTextFromStory(const std::string& text) override;
    void cancelTapped(const std::string& text) override;
    void textViewDidBeginEditing(platform::ui::TextView& view) override;
    void textViewDidEndEditing(platform::ui::TextView& view) override;
    void textFieldDidBeginEditing(platform::ui::TextField& field) override;
    void didFinishPickingMediaWithInfo(platform::ui::ImagePickerController& picker,
                                       const platform::ui::PickedMediaInfo& info) override;
    void imagePickerControllerDidCancel(platform::ui::ImagePickerController& picker) override;
    void didAutocompleteWith(platform::services::AutocompleteViewController& controller,
                             const platform::services::Place& place) override;
    void didFailAutocompleteWithError(platform::services::AutocompleteViewController& controller,
                                      const std::string& localizedDescription) override;
    void wasCancelled(platform::services::AutocompleteViewController& controller) override;
    void didRequestAutocompletePredictions(platform::services::AutocompleteViewController& controller) override;
    void didUpdateAutocompletePredictions(platform::services::AutocompleteViewController& controller) override;
    bool didSelectPrediction(platform::services::AutocompleteViewController& controller,
                             const std::string& prediction) override;

private:
    struct Save {
        nlohmann::json params;
        std::shared_ptr<const platform::graphics::Bitmap> picture;
        // The position's change counter when the form was read.
        unsigned locationChange = 0;
    };
    void prepareItemsForPresentation();
    void registerNotification();
    void fetchProfileInfo();
    void fillForm();
    void showPicture(const std::string& link);
    void saveUserData2(Save save);
    void send(Save save);
    void saveFinished(bool success, const Save& save);
    void sendWaiting();
    void mirrorSavedProfile();
    void learnNewPictureLink(std::shared_ptr<const platform::graphics::Bitmap> picture);
    void dogCountTapped(platform::ui::Control& sender, const char* value);
    void openAutocompletePlaceController();
    void closePopup(std::optional<std::string> doneText);
    void setAddressPlaceholder();
    void positionChanged();
    bool addressShowsPlaceholder() const;
    std::shared_ptr<UserProfileViewController> self();

    RegisterProfileDataManager registerdataManager;
    ProfilleDataManager dataManager_;
    platform::foundation::ObserverToken keyboardObserver_;
    // Saves: the one on its way, and the latest form waiting for it.
    bool saving_ = false;
    std::optional<Save> waiting_;
    std::shared_ptr<YBHud> saveOverlay_;
    unsigned locationChange_ = 0;
};

}  // namespace norvanta
