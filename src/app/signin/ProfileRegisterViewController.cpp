/*
 * Runs the profile form that follows registration: it builds the views, fills them from the stored
 * profile and sends the edited values back. Part of the form's state lives beside the views in
 * gender, strNumofDogs, strAbout, dogAddress and the coordinates, so handlers that change a view
 * must keep its member in step. An empty longStr is the sign that the device's location is to be
 * used instead of a picked place. saveProfileAction validates, saveProfile sends, and saveFinished
 * either shows the failure or opens the signed-in part. The about text is edited in a popup that
 * reports back through closePopup.
 */
#include "app/signin/ProfileRegisterViewController.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "app/backend/RegisterProfileDataManager.hpp"
#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/AppRoutes.hpp"
#include "app/common/Constants.hpp"
#include "app/common/InspectableLocalization.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/PlaceAddress.hpp"
#include "app/common/RadioButton.hpp"
#include "app/common/SImagePicker.hpp"
#include "app/common/TextFunctions.hpp"
#include "app/common/Theme.hpp"
#include "app/common/ViewFunctions.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "app/signin/SignInSupport.hpp"
#include "platform/database/Database.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/services/images/WebImage.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Keyboard.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Nib.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/ActivityViewController.hpp"

namespace norvanta {

using namespace platform::ui;
using platform::runtime::consoleLog;
namespace services = platform::services;

namespace {

// Serves both as the text shown and as the value compared against to detect an unfilled address.
// Both uses must look up this same key, or the placeholder would be accepted as an address.
constexpr const char* kRegisterAddressPlaceholder = "Please fill in or tap on button above";
// Compared with the label's text in tapOnLabelAbout to tell an unfilled about text from a real
// one.
constexpr const char* kRegisterAboutPlaceholder = "Please talk a little bit about yourself";

// Makes an empty container whose background shows which field is being edited.
std::shared_ptr<View> box(const char* id, Rect frame) {
    auto v = std::make_shared<View>(frame);
    v->accessibilityIdentifier = id;
    return v;
}

}  // namespace

ProfileRegisterViewController::ProfileRegisterViewController()
    : dataManager(std::make_unique<RegisterProfileDataManager>()) {}

ProfileRegisterViewController::~ProfileRegisterViewController() = default;

// Needs a shared_ptr that already owns the screen, so it must not be called from the constructor.
std::shared_ptr<ProfileRegisterViewController> ProfileRegisterViewController::self() {
    return std::static_pointer_cast<ProfileRegisterViewController>(shared_from_this());
}

// Creates all views first, then wires their actions and delegates, and sets the root view last.
// Text that depends on the profile is left to fillForm.
void ProfileRegisterViewController::loadView() {
    auto root = makeScreenRoot();
    const double width = root->frame().width();
    auto me = self();
    bannerHeader = addBannerHeader(*root);

    // Half the width less 40 centres the 80-point picture.
    userImage = std::make_shared<ImageView>(Rect{width / 2 - 40, 78, 80, 80});
    userImage->accessibilityIdentifier = "userImage";
    userImage->image = Image::named("img_profile_add");
    userImage->isUserInteractionEnabled = true;
    root->addSubview(userImage);

    shareImg = std::make_shared<ImageView>(Rect{width - 50, 86, 30, 30});
    shareImg->accessibilityIdentifier = "shareImg";
    root->addSubview(shareImg);
    // The button is larger than the icon by 6 points on each side and is added after it, so it
    // lies on top and takes the touch.
    auto btnShare = makeButton("btnShare", std::nullopt, {width - 56, 80, 42, 42});
    btnShare->addTarget(me, &ProfileRegisterViewController::ShareApp, ControlEvent::touchUpInside);
    root->addSubview(btnShare);

    viewName = box("viewName", {20, 166, width - 40, 36});
    // Coordinates are relative to the box. A left margin of 8 and a width of width - 56 leave 8
    // points free on the right of a box that is width - 40 wide.
    tfName = makeTextField("tfName", "Username", {8, 0, width - 56, 36});
    tfName->autocapitalizationType = TextAutocapitalizationType::allCharacters;
    viewName->addSubview(tfName);
    root->addSubview(viewName);

    // Stands directly on the root without a box. Its x of 28 is the box margin of 20 plus the
    // inner 8, so it lines up with the name field.
    tfEmail = makeTextField("tfEmail", "Email", {28, 206, width - 56, 36});
    tfEmail->keyboardType = KeyboardType::emailAddress;
    root->addSubview(tfEmail);

    viewAge = box("viewAge", {20, 246, 150, 36});
    tfAge = makeTextField("tfAge", "Age", {8, 0, 134, 36});
    tfAge->keyboardType = KeyboardType::numberPad;
    viewAge->addSubview(tfAge);
    root->addSubview(viewAge);

    // Gender: each radio and its caption, which is a second control for the same choice.
    auto radio = [&](const char* id, double x, double y) {
        auto r = RadioButton::fromInterface({x, y, 24, 24});
        r->accessibilityIdentifier = id;
        root->addSubview(r);
        return r;
    };
    auto caption = [&](const char* id, const char* key, double x, double y, double w) {
        auto b = makeButton(id, std::string(key), {x, y, w, 32});
        root->addSubview(b);
        return b;
    };
    btnMale = radio("btnMale", 180, 252);
    auto btnMaleOther = caption("btnMaleOther", "Male", 206, 248, 64);
    btnFemale = radio("btnFemale", 272, 252);
    auto btnFemaleOther = caption("btnFemaleOther", "Female", 298, 248, 64);

    root->addSubview(makeLabel("lblDogs", "Number of dogs", {20, 290, 110, 32}));
    btnOne = radio("btnOne", 130, 294);
    // The digits are plain labels, while "Pack" below goes through makeLabel like the other
    // captions.
    root->addSubview(makePlainLabel("lblOne", "1", {156, 290, 28, 32}));
    btnTwo = radio("btnTwo", 188, 294);
    root->addSubview(makePlainLabel("lblTwo", "2", {214, 290, 28, 32}));
    btnThree = radio("btnThree", 246, 294);
    root->addSubview(makePlainLabel("lblThree", "3", {272, 290, 28, 32}));
    btnPack = radio("btnPack", 304, 294);
    root->addSubview(makeLabel("lblPack", "Pack", {330, 290, 40, 32}));

    viewdogsName = box("viewdogsName", {20, 330, width - 40, 36});
    tfDogsName = makeTextField("tfDogsName", "Dog's name", {8, 0, width - 56, 36});
    viewdogsName->addSubview(tfDogsName);
    root->addSubview(viewdogsName);

    viewAddress = box("viewAddress", {20, 374, width - 40, 60});
    txtViewAddress = std::make_shared<TextView>(Rect{8, 0, width - 104, 60});
    txtViewAddress->accessibilityIdentifier = "txtViewAddress";
    viewAddress->addSubview(txtViewAddress);
    btnLocation = makeButton("btnLocation", std::nullopt, {width - 92, 10, 40, 40});
    btnLocation->setImage(Image::named("ic_location"), ControlStates::normal);
    viewAddress->addSubview(btnLocation);
    root->addSubview(viewAddress);

    lblAbout = makeLabel("lblAbout", kRegisterAboutPlaceholder, {20, 442, width - 40, 60});
    lblAbout->numberOfLines = 0;
    lblAbout->isUserInteractionEnabled = true;
    lblAbout->textColor = AppTheme::lightGray();
    root->addSubview(lblAbout);

    // The helper only makes a titled button and adds it to the root, so it serves for Save as
    // well.
    auto btnSave = caption("btnSave", "Save", 20, 520, width - 40);
    btnSave->addTarget(me, &ProfileRegisterViewController::saveProfileAction, ControlEvent::touchUpInside);

    btnLocation->addTarget(me, &ProfileRegisterViewController::locationButtonTapped, ControlEvent::touchUpInside);
    btnMale->addTarget(me, &ProfileRegisterViewController::maleAction, ControlEvent::touchUpInside);
    btnFemale->addTarget(me, &ProfileRegisterViewController::femaleAction, ControlEvent::touchUpInside);
    btnMaleOther->addTarget(me, &ProfileRegisterViewController::maleOtherAction, ControlEvent::touchUpInside);
    btnFemaleOther->addTarget(me, &ProfileRegisterViewController::femaleOtherAction, ControlEvent::touchUpInside);
    btnOne->addTarget(me, &ProfileRegisterViewController::oneTapped, ControlEvent::touchUpInside);
    btnTwo->addTarget(me, &ProfileRegisterViewController::twoTapped, ControlEvent::touchUpInside);
    btnThree->addTarget(me, &ProfileRegisterViewController::threeTapped, ControlEvent::touchUpInside);
    btnPack->addTarget(me, &ProfileRegisterViewController::packTapped, ControlEvent::touchUpInside);
    // One delegate serves all four fields, so the handlers below tell them apart by address.
    for (const auto& f : {tfName, tfEmail, tfAge, tfDogsName}) f->setDelegate(me);
    txtViewAddress->setDelegate(me);
    setView(root);
}

// Records that registration is under way, then shows the empty form and starts loading. The
// outlets from loadView must exist. fillForm comes later, with the reply, and replaces the
// placeholders set here.
void ProfileRegisterViewController::viewDidLoad() {
    storeRegisterStatus(RegisterStatus::inProgress);
    prepareItemsForPresentation();
    registerNotification();
    fetchProfile();
    const auto code = platform::foundation::UserDefaults::standard().string(Constants::userDefaults::languagecode);
    // Any language code other than "en" gets the German picture.
    shareImg->image = Image::named(code == "en" ? "icon share" : "ShareGerman");
    hostBanner(*bannerHeader);
}

// Starts the user in the name field, the one box that begins highlighted, and attaches the taps on
// the about label and the picture.
void ProfileRegisterViewController::prepareItemsForPresentation() {
    tfName->becomeFirstResponder();
    viewName->backgroundColor = AppTheme::appYellowColor();
    for (const auto& b : {viewAge, viewdogsName, viewAddress}) b->backgroundColor = Color::clear();
    setAddressPlaceholder();
    auto me = self();
    auto aboutTap = std::make_shared<TapGestureRecognizer>();
    // The recognizer hangs on a view of this screen, so a strong capture would form a cycle.
    aboutTap->addTarget([weak = std::weak_ptr<ProfileRegisterViewController>(me)](GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->tapOnLabelAbout();
    });
    lblAbout->addGestureRecognizer(aboutTap);
    auto imageTap = std::make_shared<TapGestureRecognizer>();
    imageTap->addTarget([weak = std::weak_ptr<ProfileRegisterViewController>(me)](GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->tapOnImage();
    });
    userImage->addGestureRecognizer(imageTap);
}

// Colour and text belong together: textViewDidBeginEditing knows the placeholder by its colour,
// saveProfileAction by its text. Code that puts a real address in the view has to change the
// colour too.
void ProfileRegisterViewController::setAddressPlaceholder() {
    txtViewAddress->textColor = AppTheme::placeholderGrayColor();
    txtViewAddress->setText(languageSelectedStringForKey(kRegisterAddressPlaceholder));
}

void ProfileRegisterViewController::viewDidLayoutSubviews() {
    // Layout is settled first so that the height read next is the final one. Half of an 80-point
    // height is a radius of 40, which makes the square picture a circle.
    view()->layoutIfNeeded();
    roundCorner(*userImage, userImage->frame().height() / 2);
}

// --- Keyboard ------------------------------------------------------------------------

void ProfileRegisterViewController::registerNotification() {
    keyboardObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        kKeyboardWillChangeFrameNotification,
        [weak = std::weak_ptr<ProfileRegisterViewController>(self())](const platform::foundation::Notification& n) {
            if (auto screen = weak.lock()) screen->keyboardNotification(n);
        });
}

void ProfileRegisterViewController::keyboardNotification(const platform::foundation::Notification& notification) {
    // Only the about popup moves with the keyboard; without it there is no constraint to adjust.
    if (!popup || !popup->bottomSpaceConstraint) return;
    keyboard(*view(), notification, *popup->bottomSpaceConstraint);
}

// --- Loading -------------------------------------------------------------------------

void ProfileRegisterViewController::fetchProfile() {
    // The callback carries no profile, only whether the fetch worked. The data itself is read from
    // the data manager in fillForm.
    auto overlay = showHUD(*this);
    dataManager->fetchUserProfile(LoginDefaults().userId().value_or(""), [weak = std::weak_ptr<ProfileRegisterViewController>(self()), overlay](bool success, const std::string&) {
        platform::runtime::DispatchQueue::main().async([weak, overlay, success] {
            auto me = weak.lock();
            // A failed load leaves the form as it was, without a message. The overlay is removed
            // in either case.
            if (me && success) me->fillForm();
            overlay->dismiss();
        });
    });
}

// Copies the profile into the views and into the members that saveProfile sends. Setting only one
// side would show one value and save another.
void ProfileRegisterViewController::fillForm() {
    // A successful reply can still leave no profile to show.
    if (!dataManager->profile()) return;
    const Profile& p = *dataManager->profile();
    if (p.dogAddress.empty()) {
        setAddressPlaceholder();
    } else {
        txtViewAddress->setText(decodeEmoji(p.dogAddress));
        // The red colour marks a real address, so that starting to edit does not wipe it as it
        // would the placeholder.
        txtViewAddress->textColor = AppTheme::redColor();
    }
    tfName->setText(decodeEmoji(p.fullname));
    tfEmail->setText(decodeEmoji(p.email));
    tfDogsName->setText(decodeEmoji(p.dogsName));
    // Age is shown as stored, because saveProfile sends it without emoji encoding; the texts
    // around it are encoded there and decoded here.
    tfAge->setText(p.age);
    lblAbout->setText(p.about.empty() ? languageSelectedStringForKey(kRegisterAboutPlaceholder) : decodeEmoji(p.about));
    // Both spellings are accepted. With any other value neither radio is selected.
    btnFemale->setSelected(p.gender == "female" || p.gender == "Female");
    btnMale->setSelected(p.gender == "male" || p.gender == "Male");
    // The stored value is one less than the caption: "0" selects the radio for 1 dog and "2" the
    // one for 3. oneTapped and its neighbours use the same mapping, so the two places must change
    // together.
    btnOne->setSelected(p.numOfDogs == "0");
    btnTwo->setSelected(p.numOfDogs == "1");
    btnThree->setSelected(p.numOfDogs == "2");
    btnPack->setSelected(p.numOfDogs == "pack");
    // Takes the stored text and not the label's, so the placeholder is never saved as an about
    // text.
    strAbout = decodeEmoji(p.about);
    // Copied unchanged, so the text "null" can get in here; saveProfileAction turns it into an
    // empty value.
    gender = p.gender;
    strNumofDogs = p.numOfDogs;
    // Without a link the picture set in loadView stays.
    if (!p.profilePic.empty()) {
        services::WebImage::setIndicatorStyle(*userImage, services::WebImage::IndicatorStyle::gray);
        services::WebImage::setShowActivityIndicator(*userImage, true);
        services::WebImage::setImage(userImage, p.profilePic, Image::named(AppImages().userPlaceholder));
    }
}

// --- Picture, about popup, share -----------------------------------------------------

void ProfileRegisterViewController::tapOnImage() { chooseImage(); }

void ProfileRegisterViewController::chooseImage() { SImagePicker::showPickerOn(self()); }

void ProfileRegisterViewController::didFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                  const PickedMediaInfo& info) {
    // If the picker gives no original image, the current picture stays. The new one is only shown
    // here and is uploaded with the next save.
    if (info.originalImage) userImage->image = info.originalImage;
    picker.dismiss(true);
}

void ProfileRegisterViewController::imagePickerControllerDidCancel(ImagePickerController& picker) {
    picker.dismiss(true);
}

// Loads the about popup, lays it over the whole screen and fills it with the current text. The
// screen becomes the delegate of both the popup and its text view, so the text view handlers below
// are called for two different views.
void ProfileRegisterViewController::tapOnLabelAbout() {
    auto story = Nib::load<YourStoryView>(YourStoryView::kNibName);
    if (!story) return;
    auto me = self();
    addSubviewWitParentSize(*view(), story);
    story->delegate = std::static_pointer_cast<StoryDelegate>(me);
    if (story->txtView) story->txtView->setDelegate(std::static_pointer_cast<TextViewDelegate>(me));
    if (story->txtView) {
        // With no about text yet, the popup starts with its own prompt, which getTextFromStory
        // later recognises if it comes back unchanged.
        if (lblAbout->text() == languageSelectedStringForKey(kRegisterAboutPlaceholder)) {
            story->txtView->setText(languageSelectedStringForKey("Please type here"));
            story->tappedMethod();
        } else {
            story->txtView->setText(lblAbout->text());
        }
    }
    view()->bringSubviewToFront(story);
    // From here on keyboardNotification and closePopup can reach the popup.
    popup = story;
    // Starts almost invisible and bounces into place: up to 1.1, back to 0.9, then normal size, in
    // 0.2 + 0.15 + 0.15 = 0.5 seconds. Each stage starts from the completion of the one before.
    story->transform = Transform::scale(0.001, 0.001);
    View::animate(0.19999999999999998, [story] { story->transform = Transform::scale(1.1, 1.1); }, [story](bool) {
        View::animate(0.15, [story] { story->transform = Transform::scale(0.9, 0.9); }, [story](bool) {
            View::animate(0.15, [story] { story->transform = Transform::identity(); });
        });
    });
}

void ProfileRegisterViewController::getTextFromStory(const std::string& text) {
    // The placeholder handed back unchanged is no about text.
    if (text == languageSelectedStringForKey("Please type here"))
        closePopup(std::string());
    else
        closePopup(text);
}

// No value means "leave the about text alone", unlike an empty text, which clears it.
void ProfileRegisterViewController::cancelTapped(const std::string&) { closePopup(std::nullopt); }

// The argument has three meanings: absent keeps the current about text, empty brings back the
// placeholder, and anything else becomes the new text. The popup shrinks first, and the text
// changes in the last stage, after about 0.35 seconds.
void ProfileRegisterViewController::closePopup(std::optional<std::string> doneText) {
    auto story = popup;
    if (!story) return;
    std::weak_ptr<ProfileRegisterViewController> weak = self();
    // The popup is held strongly so that it can still be removed, the screen weakly because it may
    // be gone by the last stage.
    View::animate(0.15, [story] { story->transform = Transform::scale(0.9, 0.9); }, [story, weak, doneText](bool) {
        View::animate(0.19999999999999998, [story] { story->transform = Transform::scale(0.001, 0.001); },
                      [story, weak, doneText](bool) {
                          View::animate(0.15, [story, weak, doneText] {
                              auto me = weak.lock();
                              if (me && doneText) {
                                  if (!doneText->empty()) {
                                      me->lblAbout->setText(*doneText);
                                      me->lblAbout->textColor = AppTheme::appGreenColor();
                                      // This member is what saveProfile sends; the label is for
                                      // display only.
                                      me->strAbout = *doneText;
                                  } else {
                                      me->lblAbout->setText(languageSelectedStringForKey(kRegisterAboutPlaceholder));
                                      me->lblAbout->textColor = AppTheme::lightGray();
                                      // Emptied along with the label, so that the placeholder is
                                      // not sent.
                                      me->strAbout.clear();
                                  }
                              }
                              story->removeFromSuperview();
                              if (me) me->view()->layoutIfNeeded();
                          });
                      });
    });
}

void ProfileRegisterViewController::ShareApp(Control&) {
    present(std::make_shared<ActivityViewController>(std::vector<ActivityViewController::Item>{ShareAppLink()}), true);
}

// --- Radios --------------------------------------------------------------------------

void ProfileRegisterViewController::maleAction(Control& sender) {
    // If the sender is the radio itself, the last line overrides this toggle, so a second tap
    // leaves it selected. Gender can be changed but not switched off, unlike the number of dogs.
    sender.setSelected(!sender.isSelected());
    gender = "male";
    btnFemale->setSelected(false);
    btnMale->setSelected(true);
}

void ProfileRegisterViewController::femaleAction(Control& sender) {
    sender.setSelected(!sender.isSelected());
    gender = "female";
    btnMale->setSelected(false);
    btnFemale->setSelected(true);
}

// The caption is passed on as the sender, so its own selected state flips while the radios are set
// outright.
void ProfileRegisterViewController::maleOtherAction(Control& sender) { maleAction(sender); }

void ProfileRegisterViewController::femaleOtherAction(Control& sender) { femaleAction(sender); }

// Keeps at most one of the four radios selected and strNumofDogs in step with it. With 1 selected,
// a tap on 2 stores "1" and switches the first radio off; another tap on 2 clears the value, and
// validation then sees an empty number of dogs.
void ProfileRegisterViewController::dogCountTapped(Control& sender, const char* value) {
    sender.setSelected(!sender.isSelected());
    if (!sender.isSelected()) {
        strNumofDogs.clear();
        return;
    }
    strNumofDogs = value;
    // The sender is left out because its new state was set above.
    for (const auto& b : {btnOne, btnTwo, btnThree, btnPack})
        if (b.get() != &sender) b->setSelected(false);
}

// The values sent are one below the caption, except "pack". fillForm reads them back by the same
// rule.
void ProfileRegisterViewController::oneTapped(Control& sender) { dogCountTapped(sender, "0"); }
void ProfileRegisterViewController::twoTapped(Control& sender) { dogCountTapped(sender, "1"); }
void ProfileRegisterViewController::threeTapped(Control& sender) { dogCountTapped(sender, "2"); }
void ProfileRegisterViewController::packTapped(Control& sender) { dogCountTapped(sender, "pack"); }

// --- Text fields and the address -----------------------------------------------------

bool ProfileRegisterViewController::textFieldShouldBeginEditing(TextField&) { return true; }

// The e-mail field has no box and therefore no branch here.
void ProfileRegisterViewController::textFieldDidBeginEditing(TextField& field) {
    if (&field == tfName.get()) viewName->backgroundColor = AppTheme::appYellowColor();
    if (&field == tfAge.get()) viewAge->backgroundColor = AppTheme::appYellowColor();
    if (&field == tfDogsName.get()) viewdogsName->backgroundColor = AppTheme::appYellowColor();
}

void ProfileRegisterViewController::textFieldDidEndEditing(TextField& field) {
    if (&field != tfName.get() && &field != tfAge.get() && &field != tfDogsName.get()) return;
    // Clears all the boxes, not just that of the field being left, so no highlight remains from
    // the address either.
    for (const auto& b : {viewName, viewAge, viewdogsName, viewAddress}) b->backgroundColor = Color::clear();
}

bool ProfileRegisterViewController::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ProfileRegisterViewController::textViewDidBeginEditing(TextView& textView) {
    // Also called for the popup's text view, so the address must itself have the focus before it
    // is emptied. The colour check spares an address that is already filled in.
    if (txtViewAddress->textColor == AppTheme::placeholderGrayColor() && txtViewAddress->isFirstResponder()) {
        txtViewAddress->setText("");
        txtViewAddress->textColor = AppTheme::redColor();
        viewAddress->backgroundColor = AppTheme::appYellowColor();
        txtViewAddress->backgroundColor = AppTheme::appYellowColor();
    }
    // Editing the address always leads to the place search, whether or not an address is already
    // there.
    if (&textView == txtViewAddress.get()) openAutocompletePlaceController();
}

void ProfileRegisterViewController::textViewDidEndEditing(TextView&) {
    // Looks at the address whichever text view has ended. An address emptied on entry gets its
    // placeholder and plain background back.
    if (!txtViewAddress->text().empty()) return;
    setAddressPlaceholder();
    viewAddress->backgroundColor = Color::clear();
    txtViewAddress->backgroundColor = Color::clear();
}

void ProfileRegisterViewController::openAutocompletePlaceController() {
    auto search = std::make_shared<services::AutocompleteViewController>();
    search->setDelegate(std::static_pointer_cast<services::AutocompleteViewControllerDelegate>(self()));
    present(search, true);
}

std::string ProfileRegisterViewController::composeAddress(const services::Place& place) {
    return placeAddressText(place);
}

// Keeps text and coordinates of the picked place together. The filled longStr makes saveProfile
// use this place instead of the device's location.
void ProfileRegisterViewController::didAutocompleteWith(services::AutocompleteViewController&,
                                                        const services::Place& place) {
    dogAddress = composeAddress(place);
    txtViewAddress->setText(dogAddress);
    txtViewAddress->textColor = AppTheme::redColor();
    lat = place.coordinate.latitude;
    long_ = place.coordinate.longitude;
    latStr = decimalText(lat);
    longStr = decimalText(long_);
    dismiss(true);
}

void ProfileRegisterViewController::didFailAutocompleteWithError(services::AutocompleteViewController&,
                                                                 const std::string& localizedDescription) {
    // Logs only, so an address picked earlier keeps its text and coordinates.
    consoleLog("Error: ", localizedDescription);
}

void ProfileRegisterViewController::wasCancelled(services::AutocompleteViewController&) { dismiss(true); }

void ProfileRegisterViewController::didRequestAutocompletePredictions(services::AutocompleteViewController&) {
    consoleLog("didRequestAutocompletePredictions");
}

void ProfileRegisterViewController::didUpdateAutocompletePredictions(services::AutocompleteViewController&) {
    consoleLog("didUpdateAutocompletePredictions");
}

bool ProfileRegisterViewController::didSelectPrediction(services::AutocompleteViewController&, const std::string&) {
    // Returning true lets the choice go ahead, so that the chosen place arrives in
    // didAutocompleteWith.
    consoleLog("viewControllerPredictions");
    return true;
}

// --- Location button -----------------------------------------------------------------

void ProfileRegisterViewController::locationButtonTapped(Control& sender) {
    if (!ISlocationEnabled()) {
        showAlert(*this, languageSelectedStringForKey("WARNING!"),
                  languageSelectedStringForKey("Please enable location from device settings."));
        return;
    }
    // Shared ownership keeps the button alive until both halves of the press animation are over.
    auto pressed = std::static_pointer_cast<View>(sender.shared_from_this());
    View::animate(0.2, [pressed] { pressed->transform = Transform::scale(0.975, 0.96); }, [pressed](bool) {
        View::animate(0.2, [pressed] { pressed->transform = Transform::identity(); });
    });
    // Emptying these drops a place picked earlier: saveProfile sees the empty longStr and reads
    // the device's coordinates at the time of saving.
    latStr.clear();
    longStr.clear();
    txtViewAddress->setText(appRoutes().stringAddress);
    txtViewAddress->textColor = AppTheme::redColor();
}

// --- Saving --------------------------------------------------------------------------

void ProfileRegisterViewController::saveProfileAction(Control&) {
    // A profile loaded with the text "null" would otherwise pass as a chosen gender.
    if (gender == "null") {
        consoleLog("nullGender");
        gender.clear();
    }
    const auto result = dataManager->isUserDataValid({{"Username", tfName->text()},
                                                      {"Gender", gender},
                                                      {"NumberOfDogs", strNumofDogs},
                                                      {"Address", txtViewAddress->text()}});
    if (!result.isValid) {
        showAlert(*this, languageSelectedStringForKey("Profile"), result.message);
        return;
    }
    // The placeholder is ordinary text in the view, so a check for an empty address does not catch
    // it.
    if (txtViewAddress->text() == languageSelectedStringForKey(kRegisterAddressPlaceholder)) {
        consoleLog("DogAddress is empty");
        showAlert(*this, languageSelectedStringForKey("Profile"), languageSelectedStringForKey("Please enter dog address"));
        return;
    }
    saveProfile();
}

// Settles which location to use, writes the matching address into the view, then builds the
// request. That order matters because "dog_address" is read back from the view.
void ProfileRegisterViewController::saveProfile() {
    // Must be read before the lines below fill longStr. The flag travels with the request so that
    // saveFinished knows which source was used.
    const bool tookDeviceLocation = longStr.empty();
    if (tookDeviceLocation) {
        const auto& app = appRoutes();
        latStr = decimalText(app.locationCoordinates.latitude);
        longStr = decimalText(app.locationCoordinates.longitude);
        txtViewAddress->setText(app.stringAddress);
        txtViewAddress->textColor = AppTheme::redColor();
    } else {
        latStr = decimalText(lat);
        longStr = decimalText(long_);
        txtViewAddress->textColor = AppTheme::redColor();
        // Puts back the address that belongs to the picked coordinates, so text and position sent
        // always match.
        txtViewAddress->setText(dogAddress);
    }
    // Age, number of dogs and coordinates travel as text. Free text is encoded for emoji, the
    // counterpart of the decoding in fillForm.
    const nlohmann::json parameters = {
        {"user_id", LoginDefaults().userId().value_or("")},
        {"username", encodeEmoji(tfName->text())},
        {"user_age", tfAge->text()},
        {"gender", gender},
        {"dogs_count", strNumofDogs},
        {"dog_name", encodeEmoji(tfDogsName->text())},
        {"about", encodeEmoji(strAbout)},
        {"phone", ""},
        {"dogInfo", ""},
        {"latitude", latStr},
        {"longitude", longStr},
        {"status", "Online"},
        {"dog_address", encodeEmoji(txtViewAddress->text())},
        {"email", encodeEmoji(tfEmail->text())},
    };
    auto overlay = showHUD(*this);
    // Only a real picture goes up: a placeholder the screen shows is no profile picture.
    auto picture = userImage->image ? userImage->image->bitmap() : nullptr;
    // The closure copies the flag, and the inner one copies the message too, because the reference
    // ends before the main queue runs the block.
    dataManager->setUserProfile(parameters, picture, [weak = std::weak_ptr<ProfileRegisterViewController>(self()), overlay, tookDeviceLocation](bool success,
                                                                                               const std::string& message) {
        platform::runtime::DispatchQueue::main().async([weak, overlay, success, message, tookDeviceLocation] {
            // The outcome is handled first and the overlay removed afterwards, even if the screen
            // has gone.
            if (auto me = weak.lock()) me->saveFinished(success, message, tookDeviceLocation);
            if (overlay) overlay->dismiss();
        });
    });
}

void ProfileRegisterViewController::saveFinished(bool success, const std::string& message, bool tookDeviceLocation) {
    if (!success) {
        // A retry takes the location the same way this attempt did.
        if (tookDeviceLocation) {
            // This attempt filled longStr with the device's position. Left in place, it would make
            // the next attempt take the picked-place branch, with lat, long_ and dogAddress that
            // were not set for it.
            latStr.clear();
            longStr.clear();
        }
        // The reply's message is used as a localisation key, whereas saveProfileAction shows the
        // validator's message directly.
        showAlert(*this, languageSelectedStringForKey("Profile"), languageSelectedStringForKey(message));
        return;
    }
    // Only a real user id names a record: an empty one would overwrite the whole node.
    const auto userId = LoginDefaults().userId().value_or("");
    // An unusable id skips only this write; the profile itself has been saved and the signed-in
    // part still opens.
    if (isUsableNodeKey(userId))
        platform::database::Database::database().reference(FirebaseNode::testNode).child(userId).setValue(strAbout);
    openTabBarStoryBoard(*this);
}

}  // namespace norvanta
