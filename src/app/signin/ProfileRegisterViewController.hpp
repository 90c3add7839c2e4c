#pragma once
// The profile-completion screen: a new account fills in user name, e-mail, age, gender, number
// of dogs, dog's name, the dog's address (from the device location or the places search), a
// short text about itself (the about popup) and a picture, then saves; a successful save marks
// the registration complete and opens the signed-in part. Loading marks the registration "in
// progress", so the next start comes back here until the profile is saved. Main thread only.
#include <memory>
#include <optional>
#include <string>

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
class RegisterProfileDataManager;
class YBHud;

class ProfileRegisterViewController : public platform::ui::ViewController,
                                      public StoryDelegate,
                                      public platform::ui::ImagePickerControllerDelegate,
                                      public platform::ui::TextFieldDelegate,
                                      public platform::ui::TextViewDelegate,
                                      public platform::services::AutocompleteViewControllerDelegate {
public:
    ProfileRegisterViewController();
    ~ProfileRegisterViewController() override;

    // Outlets, connected by the builder.
    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<platform::ui::ImageView> shareImg;
    std::shared_ptr<platform::ui::View> viewAge;
    std::shared_ptr<platform::ui::View> viewName;
    std::shared_ptr<platform::ui::View> viewAddress;
    std::shared_ptr<platform::ui::View> viewdogsName;
    std::shared_ptr<platform::ui::TextField> tfName;
    std::shared_ptr<platform::ui::TextField> tfEmail;
    std::shared_ptr<platform::ui::TextField> tfAge;
    std::shared_ptr<platform::ui::TextField> tfDogsName;
    std::shared_ptr<platform::ui::ImageView> userImage;
    std::shared_ptr<RadioButton> btnMale;
    std::shared_ptr<RadioButton> btnFemale;
    std::shared_ptr<RadioButton> btnOne;
    std::shared_ptr<RadioButton> btnTwo;
    std::shared_ptr<RadioButton> btnThree;
    std::shared_ptr<RadioButton> btnPack;
    std::shared_ptr<platform::ui::Label> lblAbout;
    std::shared_ptr<platform::ui::TextView> txtViewAddress;
    std::shared_ptr<platform::ui::Button> btnLocation;

    // The place last chosen in the places search.
    double lat = 0.0;
    double long_ = 0.0;
    // The coordinate texts the save sends; an empty longStr means the device's location.
    std::string latStr;
    std::string longStr;
    // The address composed from the chosen place.
    std::string dogAddress;
    // The about popup last opened.
    std::shared_ptr<YourStoryView> popup;
    // "0", "1", "2" or "pack"; empty: none chosen.
    std::string strNumofDogs;
    // "male" or "female" once a radio is tapped; after loading, the profile's text as it came.
    std::string gender;
    // The about text; empty: none.
    std::string strAbout;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // Actions.
    void ShareApp(platform::ui::Control& sender);
    void tapOnImage();
    void tapOnLabelAbout();
    void keyboardNotification(const platform::foundation::Notification& notification);
    void saveProfileAction(platform::ui::Control& sender);
    void locationButtonTapped(platform::ui::Control& sender);
    void maleOtherAction(platform::ui::Control& sender);
    void femaleOtherAction(platform::ui::Control& sender);
    void maleAction(platform::ui::Control& sender);
    void femaleAction(platform::ui::Control& sender);
    void oneTapped(platform::ui::Control& sender);
    void twoTapped(platform::ui::Control& sender);
    void threeTapped(platform::ui::Control& sender);
    void packTapped(platform::ui::Control& sender);

    // About popup.
    void getTextFromStory(const std::string& text) override;
    void cancelTapped(const std::string& text) override;
    // Photo picker.
    void didFinishPickingMediaWithInfo(platform::ui::ImagePickerController& picker,
                                       const platform::ui::PickedMediaInfo& info) override;
    void imagePickerControllerDidCancel(platform::ui::ImagePickerController& picker) override;
    // Text fields.
    bool textFieldShouldBeginEditing(platform::ui::TextField& field) override;
    void textFieldDidBeginEditing(platform::ui::TextField& field) override;
    void textFieldDidEndEditing(platform::ui::TextField& field) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    // Text views (the address and the about popup's).
    void textViewDidBeginEditing(platform::ui::TextView& view) override;
    void textViewDidEndEditing(platform::ui::TextView& view) override;
    // Places search.
    void didAutocompleteWith(platform::services::AutocompleteViewController& controller,
                             const platform::services::Place& place) override;
    void didFailAutocompleteWithError(platform::services::AutocompleteViewController& controller,
                                      const std::string& localizedDescription) override;
    void wasCancelled(platform::services::AutocompleteViewController& controller) override;
    void didRequestAutocompletePredictions(platform::services::AutocompleteViewController& controller) override;
    void didUpdateAutocompletePredictions(platform::services::AutocompleteViewController& controller) override;
    bool didSelectPrediction(platform::services::AutocompleteViewController& controller,
                             const std::string& prediction) override;

    // The address text of a chosen place: its name, a blank, then its formatted address with
    // every occurrence of the name taken out; empty without a formatted address.
    static std::string composeAddress(const platform::services::Place& place);

private:
    void registerNotification();
    void prepareItemsForPresentation();
    void fetchProfile();
    void fillForm();
    void chooseImage();
    void saveProfile();
    void saveFinished(bool success, const std::string& message, bool tookDeviceLocation);
    void openAutocompletePlaceController();
    void dogCountTapped(platform::ui::Control& sender, const char* value);
    void closePopup(std::optional<std::string> doneText);
    void setAddressPlaceholder();
    std::shared_ptr<ProfileRegisterViewController> self();

    std::unique_ptr<RegisterProfileDataManager> dataManager;
    platform::foundation::ObserverToken keyboardObserver_;
};

}  // namespace norvanta
